# Convenience front end over CMake: make, make test, make quick-test, make kernel-test,
# make bench, make fuzz, make run.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build test quick-test kernel-test bench fuzz run clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Every test, the kernel tests (a QEMU machine booted for each) included.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test but the kernel tests: the quick round while developing.
quick-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE kernel

kernel-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L kernel

bench: build
	cmake --build $(BUILD) --target bench

# The fuzz targets, built with clang in a folder of their own, each run for a while.
fuzz:
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz

# Only the programs: a first run need not wait for the tests.
run: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target kavrocfg kavrosim
	scripts/run-kavrocfg $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz
