# Thin wrapper around CMake. `make` builds, `make run` starts the tool, `make test` runs every test.
BUILD_DIR ?= build
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
TEST_PACKAGES := cmake g++ libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev pkg-config
JOBS ?= $(shell nproc)

.PHONY: all build run test deps bench clean

all: build

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/quillwand

deps:
	@./tools/install-test-deps $(TEST_PACKAGES)

test: deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	./tools/run-benchmarks $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
