# Convenience front end over CMake: make, make test, make quick-test, the tiers (make
# unit-test, e2e-test, kernel-test, system-test, games-test), make test-sanitize, make bench,
# make soak, make fuzz, make run, make format.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build test quick-test unit-test e2e-test kernel-test system-test games-test test-sanitize bench soak fuzz run format clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Every test carries its tier's label (kavro_test refuses one without): unit (fast,
# runs no program), e2e (the programs on a pseudo-terminal, the scripts' checks of
# them), kernel (a QEMU machine), system (a booted Debian system), games (the game
# stacks on a booted Debian system), format, man.

# Every test, every tier.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test but those that boot a machine: the quick round while developing.
quick-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE '^(kernel|system|games)$$'

# One tier alone; a tier with no test is an error, not a pass.
unit-test e2e-test kernel-test system-test games-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --no-tests=error -L '^$(@:-test=)$$'

# The tests of quick-test again on a second build, made with AddressSanitizer and
# UBSan, in a folder of its own. (The kernel, system and games tests look at the real
# drivers and services, not at our memory.)
test-sanitize:
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS) -LE '^(kernel|system|games)$$'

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

# Only the programs, built quietly (the log in the build folder): a first run need
# not wait for the tests. kavroview and kavrojoy too, which the demo checks and
# plays the learned file with.
run:
	@scripts/run-kavrocfg $(BUILD) $(JOBS)

# Puts every source and header in the format of .clang-format (make test checks it).
format:
	scripts/check-format --fix

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz
