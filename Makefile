# Two commands for a new machine: `make demo` and `make test`. Both install what they need.
JOBS ?= $(shell nproc)
RELEASE := build/release
ASAN := build/asan

FUZZ := build/fuzz
FUZZ_SECONDS ?= 300

.PHONY: deps build build-programs build-asan test test-release test-asan demo bench fuzz format clean

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE) -j $(JOBS)

# The programs alone, without the tests.
build-programs: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE) -j $(JOBS) --target programs

build-asan: deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)

test-release: build
	cd $(RELEASE) && ctest -j $(JOBS) --output-on-failure --timeout 600

test-asan: build-asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest -j $(JOBS) --output-on-failure --timeout 900

test: test-release test-asan

demo: build-programs
	@tools/demo.sh $(RELEASE)

bench: build
	@bench/run_all.sh $(RELEASE)

# The libFuzzer targets of tests/fuzz (clang), each run for FUZZ_SECONDS on the cores there
# are, on seeds the tests' builders make; FUZZ_KEEP=1 keeps the minimised corpora.
fuzz: build
	@tools/install-deps.sh clang libclang-rt-dev
	rm -rf $(FUZZ)/seeds && ZOLT_FUZZ_SEED_DIR=$(CURDIR)/$(FUZZ)/seeds ZOLT_EMU_SCREEN=none \
		$(RELEASE)/tests/test_fuzz --gtest_filter='FuzzSeeds.*'
	CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_targets
	tests/fuzz/run_fuzz.sh $(FUZZ) $(FUZZ)/seeds $(FUZZ_SECONDS) $(JOBS)

# Lays out every C++ file as .clang-format says.
format:
	@tools/install-deps.sh clang-format
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
