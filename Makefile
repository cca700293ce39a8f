# Thin wrapper around CMake. `make` builds, `make run` starts the tool, `make test` runs every test:
# the unit and end-to-end tests, the same tests built with AddressSanitizer and UBSan, clang-tidy
# over src/, and a short run of every fuzz target. `make fuzz` runs the fuzz targets longer.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
# Deferred: ninja may only be there once `deps` has installed it.
GENERATOR = $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
TEST_PACKAGES := cmake g++ ninja-build libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev \
  pkg-config clang-14 clang-tidy-14 libclang-rt-14-dev lintian
JOBS ?= $(shell nproc)
CLANG_CXX ?= clang++-14
# Seconds per fuzz target: a short bounded run in `make test`, a longer one in `make fuzz`.
FUZZ_SMOKE_SECONDS ?= 4
FUZZ_SECONDS ?= 60
# Seconds each test may run before ctest fails it by name and goes on with the rest: given to the
# tests of quill_test (QUILL_TEST_TIMEOUT) and, as ctest's default, to every other; a test that
# needs longer asks for it with quill_test's TIMEOUT.
TEST_TIMEOUT ?= 120
CTEST = ctest --output-on-failure --no-tests=error --timeout $(TEST_TIMEOUT) -j $(JOBS)

# Every sanitizer report is fatal, and also lands in a file: a report from a child process (an
# end-to-end test runs the tool in a pseudo-terminal) fails the run even when the test itself
# only looked at the screen.
SANITIZER_REPORTS = $(abspath $(ASAN_DIR))/sanitizer-reports
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1:log_path=$(SANITIZER_REPORTS)/asan \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(SANITIZER_REPORTS)/ubsan

.PHONY: all build build-tool run package test deps bench clean test-unit test-asan tidy fuzz-build \
  fuzz-smoke fuzz

all: build

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the tool itself: the tests and benchmarks are built by `make test` and `make bench`. The
# build writes to standard error, so that a redirected standard output holds the run's transcript
# alone.
run:
	@$(MAKE) --no-print-directory build-tool >&2
	@$(BUILD_DIR)/quillwand

build-tool: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quillwand

# A Debian package of the tool in $(BUILD_DIR)/, installable with dpkg -i: the binary, stripped
# in the package only, and the compressed manual page and changelog; the same bytes at every
# build of the same commit.
package: $(BUILD_DIR)/CMakeCache.txt
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quillwand quill_package_files
	./tools/build-package $(BUILD_DIR) $(BUILD_DIR)

deps:
	@./tools/install-test-deps $(TEST_PACKAGES)

test: deps
	$(MAKE) test-unit
	$(MAKE) test-asan
	$(MAKE) tidy
	$(MAKE) fuzz-smoke

# Configured again so that test packages installed since the first build are found; the test
# builds treat every compiler warning as an error.
test-unit: $(BUILD_DIR)/CMakeCache.txt
	cmake -S . -B $(BUILD_DIR) -DQUILL_WERROR=ON -DQUILL_TEST_TIMEOUT=$(TEST_TIMEOUT)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && $(CTEST)

$(ASAN_DIR)/CMakeCache.txt:
	cmake -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQUILL_SANITIZE=ON \
	  -DQUILL_BENCH=OFF

test-asan: $(ASAN_DIR)/CMakeCache.txt
	cmake -S . -B $(ASAN_DIR) -DQUILL_WERROR=ON -DQUILL_TEST_TIMEOUT=$(TEST_TIMEOUT)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	rm -rf $(SANITIZER_REPORTS) && mkdir -p $(SANITIZER_REPORTS)
	cd $(ASAN_DIR) && $(SANITIZER_ENV) $(CTEST)
	@./tools/check-sanitizer-reports $(SANITIZER_REPORTS)

# clang-tidy reads the compile database of the plain build.
tidy: $(BUILD_DIR)/CMakeCache.txt
	./tools/run-clang-tidy $(BUILD_DIR) $(JOBS)

$(FUZZ_DIR)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=$(CLANG_CXX) -DQUILL_FUZZ=ON -DQUILL_SANITIZE=ON -DQUILL_BENCH=OFF

fuzz-build: $(FUZZ_DIR)/CMakeCache.txt
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets

fuzz-smoke: fuzz-build
	./tools/run-fuzzers $(FUZZ_DIR) $(FUZZ_SMOKE_SECONDS)

fuzz: deps fuzz-build
	./tools/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)

bench: build
	./tools/run-benchmarks $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
