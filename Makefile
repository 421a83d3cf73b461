# The two commands a newcomer needs: `make demo` and `make test`. Everything else is a step of them.
OUT       ?= out
WERROR    ?= OFF
JOBS      ?= $(shell nproc)
BUILD_DIR := $(OUT)/release
ASAN_DIR  := $(OUT)/asan
BENCH_DIR := $(OUT)/bench
FUZZ_DIR  := $(OUT)/fuzz
# libFuzzer build: clang 16 or later (clang 14 cannot compile std::expected of libstdc++ 12).
FUZZ_CXX  ?= clang++-16

.PHONY: all deps build test format format-check demo bench asan-test fuzz clean

all: build

deps:
	@./scripts/deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_WERROR=$(WERROR)

build: deps $(BUILD_DIR)/build.ninja
	cmake -S . -B $(BUILD_DIR) -DQB_WERROR=$(WERROR) >/dev/null
	ninja -C $(BUILD_DIR) -j $(JOBS)

test: build format-check
	cd $(BUILD_DIR) && ctest --output-on-failure
	./tests/interop/run.sh $(BUILD_DIR)/quillbrook

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON -DQB_WERROR=$(WERROR) >/dev/null
	ninja -C $(ASAN_DIR) -j $(JOBS) quillbrook quillbrook_tests
	cd $(ASAN_DIR) && ctest --output-on-failure

# Short libFuzzer runs of the readers that take files from outside.
fuzz: deps
	CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_FUZZ=ON -DQB_SANITIZE=ON -DQB_WERROR=$(WERROR) >/dev/null
	ninja -C $(FUZZ_DIR) -j $(JOBS) fuzzers
	./scripts/fuzz.sh $(FUZZ_DIR)

demo: build
	./scripts/demo.sh $(BUILD_DIR)/quillbrook

bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_BENCH=ON >/dev/null
	ninja -C $(BENCH_DIR) -j $(JOBS)
	./scripts/bench.sh $(BENCH_DIR)

# Formats the C++ sources by .clang-format; `make test` fails on a file that is not formatted.
format: deps
	./scripts/format.sh

format-check: deps
	./scripts/format.sh --check

clean:
	rm -rf $(OUT) demo
