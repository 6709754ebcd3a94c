# Convenience front end over CMake: make, make test, make test-sanitize, make bench,
# make run.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build test test-sanitize bench run clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test again on a second build, made with AddressSanitizer and UBSan, in a
# folder of its own.
test-sanitize:
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD) --target bench

run: build
	scripts/run-kavrocfg $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-asan
