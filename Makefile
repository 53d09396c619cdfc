# Dayweave: `make run` and `make test` do all the set-up on a fresh Debian 12.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Icons are looked up in the working directory; the build puts them beside the program.
run: build
	cd $(BUILD_DIR) && ./dayweave_app

test: build
	tools/with-test-session.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 120

bench: build
	cd $(BUILD_DIR) && ../tools/with-test-session.sh ./dayweave_bench

clean:
	rm -rf $(BUILD_DIR)
