# Two commands for a new machine: `make demo` and `make test`. Both install what they need.
JOBS ?= $(shell nproc)
RELEASE := build/release
ASAN := build/asan

.PHONY: deps build build-programs build-asan test test-release test-asan demo bench clean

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

clean:
	rm -rf build
