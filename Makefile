# The two commands a newcomer needs: `make demo` and `make test`. Everything else is a step of them.
OUT       ?= out
WERROR    ?= OFF
# OFF builds without the precompiled header, so that a file that forgets a standard include fails.
PCH       ?= ON
JOBS      ?= $(shell nproc)
BUILD_DIR := $(OUT)/release
ASAN_DIR  := $(OUT)/asan
BENCH_DIR := $(OUT)/bench
FUZZ_DIR  := $(OUT)/fuzz
# libFuzzer build: clang 16 or later (clang 14 cannot compile std::expected of libstdc++ 12).
FUZZ_CXX  ?= clang++-16

.PHONY: all deps build test format format-check demo bench asan-test fuzz clean

all: build

# Every Debian package of every part; each target below installs only the parts it needs
# (scripts/deps.sh lists them).
deps:
	@./scripts/deps.sh

# The release build directory, with or without the tests ($(1): ON or OFF).
configure = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_WERROR=$(WERROR) \
	-DQB_PCH=$(PCH) -DQB_TESTS=$(1) >/dev/null

# The program, the unit tests and the interop checks' helpers.
build:
	@./scripts/deps.sh build test
	$(call configure,ON)
	ninja -C $(BUILD_DIR) -j $(JOBS)

# Every suite, each with its counts of tests run, passed, failed and skipped.
test: build format-check
	./scripts/test.sh $(BUILD_DIR) unit cli interop

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test:
	@./scripts/deps.sh build test
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON -DQB_WERROR=$(WERROR) -DQB_PCH=$(PCH) >/dev/null
	ninja -C $(ASAN_DIR) -j $(JOBS) quillbrook quillbrook_tests
	./scripts/test.sh $(ASAN_DIR) unit cli

# Short libFuzzer runs of the readers that take files from outside.
fuzz:
	@./scripts/deps.sh build fuzz
	CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_FUZZ=ON -DQB_SANITIZE=ON -DQB_WERROR=$(WERROR) -DQB_PCH=$(PCH) -DQB_TESTS=OFF >/dev/null
	ninja -C $(FUZZ_DIR) -j $(JOBS) fuzzers
	./scripts/fuzz.sh $(FUZZ_DIR)

# The program alone (no test binary, no test packages); the demo installs its Typst compiler from
# npm into $(OUT)/typst when no typst program is on the PATH.
demo:
	@./scripts/deps.sh build demo
	$(call configure,OFF)
	ninja -C $(BUILD_DIR) -j $(JOBS) quillbrook
	QB_TYPST_DIR=$(OUT)/typst ./scripts/demo.sh $(BUILD_DIR)/quillbrook

# The benchmarks and their summary table (about 12 minutes). QB_BENCH_ONLY and
# QB_BENCH_CLASSES in the environment narrow the run; scripts/bench.sh tells how.
bench:
	@./scripts/deps.sh build bench
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_BENCH=ON -DQB_TESTS=OFF >/dev/null
	ninja -C $(BENCH_DIR) -j $(JOBS)
	./scripts/bench.sh $(BENCH_DIR)

# Formats the C++ sources by .clang-format; `make test` fails on a file that is not formatted.
format:
	@./scripts/deps.sh format
	./scripts/format.sh

format-check:
	@./scripts/deps.sh format
	./scripts/format.sh --check

clean:
	rm -rf $(OUT) demo
