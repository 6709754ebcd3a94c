# Convenience front end over CMake: make, make test, make quick-test, make kernel-test,
# make system-test, make test-sanitize, make bench, make soak, make fuzz, make run, make format.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build test quick-test kernel-test system-test test-sanitize bench soak fuzz run format clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Every test, the kernel tests (a QEMU machine booted for each) and the system test
# (the package on a Debian machine built and booted for it) included.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test but the kernel tests and the system test: the quick round while developing.
quick-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE 'kernel|system'

kernel-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L kernel

system-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L system

# Every test but the kernel tests again on a second build, made with AddressSanitizer
# and UBSan, in a folder of its own. (The kernel tests look at the real ppdev driver,
# not at our memory.)
test-sanitize:
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS) -LE kernel

bench: build
	cmake --build $(BUILD) --target bench

# porttest's live views A, C and M, each SOAK_SECONDS long (ten minutes by default)
# with switches changing: memory and bytes per frame over time.
SOAK_SECONDS ?= 600
soak: build
	$(BUILD)/bench/porttest_soak --seconds=$(SOAK_SECONDS)

# The fuzz targets, built with clang in a folder of their own, then run one after
# another (FUZZ_SECONDS each, a minute by default).
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_FUZZ=ON \
	  -DKAVRO_FUZZ_SECONDS=$(FUZZ_SECONDS) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_targets
	cmake --build $(BUILD)-fuzz -j 1 --target fuzz

# Only the programs: a first run need not wait for the tests. kavrojoy too, which
# the demo's end leads on to.
run: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target kavrocfg kavrosim kavrojoy
	scripts/run-kavrocfg $(BUILD)

# Puts every source and header in the format of .clang-format (make test checks it).
format:
	scripts/check-format --fix

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz
