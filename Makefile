# The two commands of a fresh machine: `make demo` and `make test`. Both install what is
# missing first (tools/setup/install-deps.sh is safe to run again).
BUILD ?= build
NATIVE := $(BUILD)/native
MINGW := $(BUILD)/mingw
FUZZ := $(BUILD)/fuzz
DEPS ?= $(CURDIR)/.deps
JOBS ?= $(shell nproc)
export QUENLO_DEPS := $(DEPS)
# A Node.js the set-up put into the deps folder (where the system's is too old) comes first.
export PATH := $(abspath $(DEPS))/node/bin:$(PATH)

.PHONY: help setup build build-native build-mingw build-fuzz test demo size clean reliability

# Plain `make` only tells what there is; nothing is installed or built without asking.
help:
	@echo "Quenlo: a small Windows network installer, built with mingw-w64 and tested under Wine."
	@echo
	@echo "On a fresh machine (each installs what is missing first, then builds):"
	@echo "  make demo     a whole life under Wine, the pages in Chromium: install, both updates, uninstall"
	@echo "  make test     build and run every suite; the last line counts the tests"
	@echo
	@echo "More:"
	@echo "  make size     the size of Quenlo.exe beside a minimal NSIS installer"
	@echo "  make build    the three builds only (build/native, build/mingw, build/fuzz)"
	@echo "  make reliability  the long suites: 30-minute fuzz campaigns, the installation under faults"
	@echo "  make setup    install the packages and build .deps/ only"
	@echo "  make clean    remove build/"
	@echo "  tools/log.sh  the program's log as UTF-8 (--last: the last run only)"
	@echo "  tools/reports/run.sh  the brand's reports service and dashboard (tools/reports/README.md)"
	@echo "  docs/         design.md (the layout), shipping.md, e2e.md, tail-tool.md, pack-tool.md,"
	@echo "                pages.md, relay.md, reliability.md"

# The demo's own output is the story; the builds before it print only what goes wrong.
demo: NINJA_QUIET := -- --quiet

setup:
	@tools/setup/install-deps.sh

build: build-native build-mingw build-fuzz

build-native: setup
	@cmake -S . -B $(NATIVE) -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS) $(NINJA_QUIET)

build-mingw: setup
	@cmake -S . -B $(MINGW) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	    -DCMAKE_BUILD_TYPE=MinSizeRel -DQUENLO_DEPS=$(DEPS) >/dev/null
	@cmake --build $(MINGW) -j $(JOBS) $(NINJA_QUIET)

build-fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DQUENLO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS) $(NINJA_QUIET)

test: build
	@tools/test/run-all.sh $(NATIVE) $(MINGW) $(FUZZ)

# The long reliability suites (docs/reliability.md): fuzz campaigns of 30 minutes a target, the
# installation killed at every step, on full disks and fed hostile packages.
reliability: build
	@QUENLO_DEPS=$(DEPS) tools/reliability/run.sh $(BUILD)

demo: build-mingw build-native
	@tools/demo/run.sh $(MINGW)

size: build-mingw
	@bench/size/run.sh $(MINGW)

clean:
	rm -rf $(BUILD)
