# Front door: `make run` opens the window, `make test` runs every test. Both install what is missing first.
BUILD_DIR     ?= build
SANITIZE_DIR  ?= build-sanitize
RELEASE_DIR   ?= build-release
PACKAGE_DIR   ?= build-package
FUZZ_DIR      ?= build-fuzz
FUZZ_SECONDS  ?= 60
CMAKE_FLAGS   ?=
JOBS          ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps deps-test deps-bench configure build run test test-sanitize bench package fuzz install clean

all: build

deps:
	@scripts/install-deps run

deps-test:
	@scripts/install-deps test

deps-bench:
	@scripts/install-deps bench

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/larkwave $(ARGS)

test: deps-test configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-sanitize: deps-test
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARKWAVE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

bench: deps-bench
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLARKWAVE_BENCH=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	cmake --build $(RELEASE_DIR) --target run-bench

# A release build of its own, so the package never carries a test or debug build's binaries.
package:
	@scripts/install-deps package
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_DIR) -j $(JOBS) --target package
	@ls -1 $(PACKAGE_DIR)/*.deb

# libFuzzer needs clang; the targets are built with ASan and UBSan in a tree of their own.
fuzz:
	@scripts/install-deps fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DLARKWAVE_FUZZ=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz-targets
	scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(RELEASE_DIR) $(PACKAGE_DIR) $(FUZZ_DIR)
