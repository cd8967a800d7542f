# Quick start: `make demo` converts the project's own synthetic CD end to end,
# `make test` builds and runs every test. Both first install the Debian
# packages they need that are missing (tools/install-deps; INSTALL_DEPS=: skips
# that).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
INSTALL_DEPS ?= bash tools/install-deps

.PHONY: all configure build test demo package install clean sanitize fuzz bench memcheck web-deps \
        windows windows-test windows-package web web-serve web-package web-test web-bench portable-test

all: build

# Configured on every run, so that a package installed since, or other
# CMAKE_FLAGS, take effect; CMake keeps what it found before.
configure:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test:
	$(INSTALL_DEPS) build test
	$(MAKE) build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# Only what the demo runs: the programs, the CD builder and the stream check.
DEMO_TARGETS = DRAVOSK MURLOX trackview make_demo_cd qfs_check
demo:
	$(INSTALL_DEPS) build
	$(MAKE) configure
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	bash tools/demo.sh $(BUILD)

# build/dravosk-murlox-VERSION-Linux.tar.gz and build/dravosk-murlox_VERSION_ARCH.deb.
package:
	$(INSTALL_DEPS) build package
	$(MAKE) build
	cd $(BUILD) && cpack

# The npm packages that the scene tests run under node (the glTF validator,
# three.js), installed from the committed lock file into the build tree.
web-deps:
	mkdir -p $(BUILD)/web
	cp tools/web/package.json tools/web/package-lock.json $(BUILD)/web/
	cd $(BUILD)/web && npm ci --no-audit --no-fund

# Everything built with the address and undefined-behaviour sanitizers (the
# first finding fails the run), and the whole test suite run there.
SANITIZE_BUILD ?= build-sanitize
sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined -DBUILD_BENCHMARKS=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# The compressor built with its portable code paths only (no SSE2), and its
# tests, the MURLOX program's and the replay of the kept fuzz inputs run there.
PORTABLE_BUILD ?= build-portable
portable-test:
	cmake -S . -B $(PORTABLE_BUILD) -G Ninja -DCOMPRESSOR_PORTABLE=ON -DBUILD_BENCHMARKS=OFF
	cmake --build $(PORTABLE_BUILD) -j $(JOBS) --target compressor_tests murlox_program_tests \
	  MURLOX qfs_check fuzz_murlox make_fuzz_seeds make_image_seeds
	ctest --test-dir $(PORTABLE_BUILD) --output-on-failure --no-tests=error -j $(JOBS) \
	  -R '^(MatchFinder|CommandEncoder|StreamTest|LoadInput|Murlox|QfsCheck)|fuzz_murlox'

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
	$(BUILD)/bin/scene_bench
	$(BUILD)/bin/decode_bench
	$(BUILD)/bin/trackview_bench
	$(BUILD)/bin/iso_bench

# Windows programs and tests cross-built with MinGW-w64 into build-windows/;
# `make windows-test` runs the tests under Wine, `make windows-package` writes
# build-windows/dravosk-murlox-VERSION-windows-x86_64.zip.
WINDOWS_BUILD ?= build-windows
windows:
	$(INSTALL_DEPS) windows
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DBUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

windows-test: windows
	bash tools/windows-test.sh $(WINDOWS_BUILD) $(JOBS)

windows-package: windows
	cd $(WINDOWS_BUILD) && cpack -G ZIP

# The web page: the programs built as WebAssembly with emscripten into
# build-web/ (WEB_SIMD=OFF builds the SSE2 paths portably), laid out with
# three.js and fflate from the lock file as a static site in build-web/site.
# `make web-serve` serves it on 127.0.0.1, `make web-package` writes
# build-web/dravosk-web-VERSION.zip, `make web-test` drives the page in
# headless chromium against the native programs on the demo CD.
WEB_BUILD ?= build-web
WEB_SIMD ?= ON
WEB_PORT ?= 8033
# Debian's emscripten finds its node modules (acorn) there.
EMSCRIPTEN_ENV = NODE_PATH=/usr/share/nodejs
web:
	$(INSTALL_DEPS) web
	command -v npm >/dev/null 2>&1 || $(INSTALL_DEPS) -- npm
	mkdir -p $(WEB_BUILD)/npm
	cp tools/web/package.json tools/web/package-lock.json $(WEB_BUILD)/npm/
	cd $(WEB_BUILD)/npm && npm ci --no-audit --no-fund --loglevel=error
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DSTB_INCLUDE_DIR=/usr/include/stb -DWEB_SIMD=$(WEB_SIMD) >$(WEB_BUILD)/configure.log || \
	  { cat $(WEB_BUILD)/configure.log; exit 1; }
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_BUILD) -j $(JOBS) --target programs
	bash tools/web/build-site.sh $(WEB_BUILD)

web-serve: web
	node tools/web/serve.mjs $(WEB_BUILD)/site $(WEB_PORT)

web-package: web
	node tools/web/package-site.mjs $(WEB_BUILD)

WEB_TEST_TARGETS = DRAVOSK MURLOX trackview make_demo_cd
web-test: web
	$(INSTALL_DEPS) build test web
	$(MAKE) configure
	cmake --build $(BUILD) -j $(JOBS) --target $(WEB_TEST_TARGETS)
	node tools/web/site-test.mjs $(BUILD) $(WEB_BUILD)

web-bench: web
	$(MAKE) configure
	cmake --build $(BUILD) -j $(JOBS) --target $(WEB_TEST_TARGETS)
	node tools/web/site-test.mjs $(BUILD) $(WEB_BUILD) --bench

PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Every build folder the targets above make.
clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(PORTABLE_BUILD)
