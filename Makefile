# make run   : Release build, then run examples/fodo in a fresh run/ folder
# make test  : Debug build with AddressSanitizer + UBSan, then ctest
# make bench : Release build of the benchmarks, then run them
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
EXAMPLE ?= fodo

.PHONY: run test bench build-release build-test clean

build-release:
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target zunkelar

run: build-release
	rm -rf run && mkdir -p run
	cp examples/$(EXAMPLE)/* run/
	cd run && ../build/release/app/zunkelar

build-test:
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_TESTS=ON
	cmake --build build/test -j $(JOBS)

test: build-test
	cd build/test && ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF -DZK_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build run
