# Convenience targets; the build itself is plain CMake. demo, check and package first
# install the Debian packages that are missing (.ci/install-deps, as root or through sudo,
# naming what it installs): demo only what it builds and runs, check and package
# everything. ZENTRAV_NO_INSTALL_DEPS=1 skips that.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PACKAGES ?= build-package

# What the demo runs: the programs (and the library they link).
DEMO_TARGETS = zentrav zentrav-sim

.PHONY: all build configure check demo package deps deps-demo clean

all: build

deps:
ifeq ($(ZENTRAV_NO_INSTALL_DEPS),)
	@bash .ci/install-deps check
endif

deps-demo:
ifeq ($(ZENTRAV_NO_INSTALL_DEPS),)
	@bash .ci/install-deps demo
endif

# The whole tree with its tests and benchmarks; a build folder that the demo configured
# without them is configured again with them.
configure: deps
	@if ! grep -qs '^ZENTRAV_BUILD_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt || \
	    ! grep -qs '^ZENTRAV_BUILD_BENCH:BOOL=ON$$' $(BUILD)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD) -DZENTRAV_BUILD_TESTS=ON -DZENTRAV_BUILD_BENCH=ON $(CMAKE_FLAGS); \
	fi

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# Builds everything and runs every test. Many tests talk to simulated devices over
# pseudo-terminals with real time limits; on a loaded machine a test that fails is run
# once more, a test that fails twice fails the check, and every test that passed only on
# its second run is named at the end.
check: build
	bash .ci/ctest-rerun $(BUILD) -j$(JOBS)

# Runs the command-line tool against the simulated device. A new build folder is
# configured without tests and benchmarks, and only the demo's programs are built.
demo: deps-demo
	@[ -f $(BUILD)/CMakeCache.txt ] || \
	  cmake -S . -B $(BUILD) -DZENTRAV_BUILD_TESTS=OFF -DZENTRAV_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target $(DEMO_TARGETS)
	tools/demo.sh $(BUILD)

# The Debian packages and the Windows zip, from builds of their own, into $(PACKAGES)/.
package: deps
	JOBS=$(JOBS) bash packaging/build-packages.sh $(PACKAGES) all

clean:
	rm -rf $(BUILD)
