# Convenience targets; the build itself is plain CMake.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build check demo clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

# Builds everything and runs every test. Many tests talk to simulated devices over
# pseudo-terminals with real time limits; on a loaded machine a test that fails is run
# once more, and a test that fails twice fails the check.
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) --repeat until-pass:2

# Runs the command-line tool against the simulated device.
demo: build
	tools/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD)
