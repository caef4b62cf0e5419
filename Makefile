# Convenience targets; the build itself is plain CMake. demo, check and package first
# install the Debian packages that are missing (.ci/install-deps, as root or through sudo,
# naming what it installs); ZENTRAV_NO_INSTALL_DEPS=1 skips that.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PACKAGES ?= build-package

.PHONY: all build check demo package deps clean

all: build

deps:
ifeq ($(ZENTRAV_NO_INSTALL_DEPS),)
	@bash .ci/install-deps
endif

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

# Builds everything and runs every test. Many tests talk to simulated devices over
# pseudo-terminals with real time limits; on a loaded machine a test that fails is run
# once more, a test that fails twice fails the check, and every test that passed only on
# its second run is named at the end.
check: build
	bash .ci/ctest-rerun $(BUILD) -j$(JOBS)

# Runs the command-line tool against the simulated device.
demo: build
	tools/demo.sh $(BUILD)

# The Debian packages and the Windows zip, from builds of their own, into $(PACKAGES)/.
package: deps
	JOBS=$(JOBS) bash packaging/build-packages.sh $(PACKAGES) all

clean:
	rm -rf $(BUILD)
