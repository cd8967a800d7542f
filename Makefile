# Quick start: `make demo` converts the project's own synthetic CD end to end,
# `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo install clean sanitize fuzz bench memcheck windows windows-test windows-package

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	bash tools/demo.sh $(BUILD)

# Everything built with the address and undefined-behaviour sanitizers (the
# first finding fails the run), and the whole test suite run there.
SANITIZE_BUILD ?= build-sanitize
sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined -DBUILD_BENCHMARKS=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# libFuzzer targets (clang), each run for FUZZ_SECONDS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON \
	  -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# valgrind's memcheck over a demo conversion and MURLOX on the demo banks.
memcheck: build
	bash tools/memcheck.sh $(BUILD)

bench: build
	$(BUILD)/bin/murlox_bench $(BENCH_ARGS)

# Windows programs and tests cross-built with MinGW-w64 into build-windows/;
# `make windows-test` runs the tests under Wine.
WINDOWS_BUILD ?= build-windows
$(WINDOWS_BUILD)/build.ninja:
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DBUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)

windows: $(WINDOWS_BUILD)/build.ninja
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

windows-test: windows
	bash tools/windows-test.sh $(WINDOWS_BUILD) $(JOBS)

windows-package: windows
	cd $(WINDOWS_BUILD) && cpack -G ZIP

PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
