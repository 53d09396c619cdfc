# Dayweave: `make run` and `make test` do all the set-up on a fresh Debian 12.
#   WERROR=1    compiler warnings are errors (CI builds this way)
#   SANITIZE=1  AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-asan
endif
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
on_off = $(if $(filter 1,$(1)),ON,OFF)
CMAKE_OPTIONS = -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DDAYWEAVE_WERROR=$(call on_off,$(WERROR)) -DDAYWEAVE_SANITIZE=$(call on_off,$(SANITIZE))

.PHONY: all deps configure build run test bench screenshot fuzz clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_OPTIONS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The build puts the icons beside the program, where it looks for them first.
run: build
	cd $(BUILD_DIR) && ./dayweave_app

test: build
	tools/with-test-session.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 120

bench: build
	cd $(BUILD_DIR) && ../tools/with-test-session.sh ./dayweave_bench

# Dayweave under wine next to a bare wish86 of the same Tk: start to the main
# window and idle memory, medians of BENCH_WIN_RUNS runs, and the sizes of the
# exe and the installer.
BENCH_WIN_RUNS ?= 7
.PHONY: bench-win
bench-win: win
	@tools/install-deps.sh win libxcb1-dev pkg-config
	bench/wine/bench-win.sh $(BENCH_WIN_RUNS)

# A picture of the window on a seeded day, to check the look by eye.
screenshot: build
	tools/with-test-session.sh $(BUILD_DIR)/dayweave_screenshot $(BUILD_DIR)/screenshot.png

# Runs each fuzzer for FUZZ_SECONDS (a minute by default); not part of `make test`.
FUZZ_SECONDS ?= 60
fuzz: deps
	@tools/install-deps.sh clang libclang-rt-14-dev
	@cmake -S . -B build-fuzz -DDAYWEAVE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus-template build-fuzz/corpus-config
	cp -n fuzz/seeds/template/* build-fuzz/corpus-template/ 2>/dev/null || true
	cp -n api_config.json.example examples/*.json build-fuzz/corpus-config/
	build-fuzz/template_fuzzer -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus-template
	build-fuzz/template_diff_fuzzer -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus-template
	build-fuzz/config_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=16384 build-fuzz/corpus-config

# The Windows cross build's tools, and the libraries Debian has no Windows
# build of, built once into ~/.cache/dayweave (the prefix is printed).
.PHONY: win-deps
win-deps:
	@tools/install-deps.sh win
	@tools/build-win-deps.sh

# The Windows cross build in build-win/: its tools, the dependencies, then
# dayweave_app.exe, dayweave-api.exe and dayweave-report.exe with the Tcl/Tk
# script library in lib/ beside them, the installer
# build-win/Dayweave-Setup-<version>.exe and a portable zip. The tree is
# configured with the tests, as `make test-win` builds them, so that the two
# never configure it back and forth; this target builds only the programs.
WIN_VERSION ?= $(shell git describe --tags --always 2>/dev/null || echo 0.0)
WIN_PROGRAMS = dayweave_app dayweave-api dayweave-report
.PHONY: win win-configure test-win
win-configure:
	@tools/install-deps.sh win
	@cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DDAYWEAVE_WIN_DEPS="$$(tools/build-win-deps.sh)" -DDAYWEAVE_TESTS=ON $(CMAKE_OPTIONS) >/dev/null

win: win-configure
	@cmake --build build-win -j $(JOBS) --target $(WIN_PROGRAMS)
	@tools/make-win-package.sh build-win $(WIN_VERSION)

# The cross-built tests under wine, in a private wine session
# (tools/with-wine-session.sh, its prefix in build-win/wine): the upper layers'
# suites on the null backend, the Win32 backend's own tests. ctest runs each
# test program through wine; they list their tests there too, not at build time.
# Then the real program end to end under wine, and its installer.
test-win: win-configure
	@cmake --build build-win -j $(JOBS)
	tools/with-wine-session.sh ctest --test-dir build-win --output-on-failure -j $(JOBS) --timeout 120
	@$(MAKE) --no-print-directory test-win-e2e
	@$(MAKE) --no-print-directory check-win-installer

# The Windows program of `make win` end to end under wine: the Linux test
# program dayweave_wine_tests (in build/) starts build-win/dayweave_app.exe in
# a private wine session and drives it with pointer and keys against a local
# task service.
.PHONY: test-win-e2e
test-win-e2e: win deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_OPTIONS) -DDAYWEAVE_WIN_APP=$(CURDIR)/build-win/dayweave_app.exe >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target dayweave_wine_tests
	tools/with-wine-session.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -L wine --timeout 300

clean:
	rm -rf build build-asan build-fuzz build-win $(BUILD_DIR)

# The package of `make win`, installed, started, quit and uninstalled under wine.
.PHONY: check-win-installer
check-win-installer: win
	@tools/install-deps.sh win x11-utils
	tools/check-win-installer.sh build-win $(WIN_VERSION)
