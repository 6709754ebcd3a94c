# Convenience front end over CMake: make, make test, make bench, make run.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build test bench run clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD) --target bench

# Only the programs: a first run need not wait for the tests.
run: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target kavrocfg kavrosim
	scripts/run-kavrocfg $(BUILD)

clean:
	rm -rf $(BUILD)
