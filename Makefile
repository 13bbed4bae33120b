# The two commands of a fresh machine: `make demo` and `make test`. Both install what is
# missing first (tools/setup/install-deps.sh is safe to run again).
BUILD ?= build
NATIVE := $(BUILD)/native
MINGW := $(BUILD)/mingw
FUZZ := $(BUILD)/fuzz
DEPS ?= $(CURDIR)/.deps
JOBS ?= $(shell nproc)
export QUENLO_DEPS := $(DEPS)

.PHONY: setup build build-native build-mingw build-fuzz test test-native test-wine demo size clean reliability

setup:
	@tools/setup/install-deps.sh

build: build-native build-mingw build-fuzz

build-native: setup
	@cmake -S . -B $(NATIVE) -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS)

build-mingw: setup
	@cmake -S . -B $(MINGW) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	    -DCMAKE_BUILD_TYPE=MinSizeRel -DQUENLO_DEPS=$(DEPS) >/dev/null
	@cmake --build $(MINGW) -j $(JOBS)

build-fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DQUENLO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)

test: build
	@tools/test/run-all.sh $(NATIVE) $(MINGW) $(FUZZ)

# The long reliability suites (fuzz campaigns of 30 minutes a target, the long Wine suites).
reliability: build-mingw build-fuzz
	@tools/reliability/run.sh $(MINGW) $(FUZZ)

demo: build-mingw
	@tools/demo/run.sh $(MINGW)

size: build-mingw
	@bench/size/run.sh $(MINGW)

clean:
	rm -rf $(BUILD)
