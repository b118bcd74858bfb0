# make run   : Release build, then run examples/fodo in a fresh run/fodo/ folder
#              (make run EXAMPLE=collimation: examples/collimation in run/collimation/)
# make test  : Debug build with AddressSanitizer + UBSan, then ctest
# make bench : Release build of the benchmarks, then run them
# make debug-release : Release and Debug (ASan + UBSan) runs of every case give the same files
# make fuzz  : clang build of the libFuzzer target of the readers (build/fuzz/tests/fuzz/zk_fuzz)
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
EXAMPLE ?= fodo

.PHONY: run test bench fuzz fuzz-run debug-release build-release build-test clean

build-release:
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target zunkelar

# Each example runs in a folder of its own, so the results of different examples stand side by
# side; the report is kept as report.txt beside the result files and shown when the run ends.
run: build-release
	@test -n "$(EXAMPLE)" && test -f "examples/$(EXAMPLE)/fort.3" || \
	  { echo "no example '$(EXAMPLE)': choose one of: $$(ls examples)"; exit 1; }
	rm -rf "run/$(EXAMPLE)" && mkdir -p "run/$(EXAMPLE)"
	cp examples/$(EXAMPLE)/* "run/$(EXAMPLE)/"
	cd "run/$(EXAMPLE)" && ../../build/release/app/zunkelar > report.txt; \
	  status=$$?; cat report.txt; echo "(report and result files in run/$(EXAMPLE)/)"; exit $$status

build-test:
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_TESTS=ON
	cmake --build build/test -j $(JOBS)

test: build-test
	cd build/test && ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF -DZK_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# Debug = Release: every regression and deck case, byte for byte, clock blanked.
debug-release: build-release build-test
	tests/debug_release/compare.sh build/release/app/zunkelar build/test/app/zunkelar

# The fuzz target: clang with libFuzzer, AddressSanitizer, UBSan and the index checks.
fuzz:
	cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZK_TESTS=OFF -DZK_SANITIZE=ON -DZK_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target zk_fuzz

# Runs the fuzzer for FUZZ_SECONDS in FUZZ_JOBS processes from the committed corpus (or the seed
# folders FUZZ_SEEDS, relative to build/fuzz) and goes on past a fault; new inputs go to
# build/fuzz/corpus, faults to build/fuzz/artifacts (copy each to tests/fuzz/crashes/, where
# `make test` replays it). A run that ends as a success with a NaN or an infinity in a result file
# is a fault.
FUZZ_SECONDS ?= 1800
FUZZ_JOBS ?= 2
FUZZ_SEEDS ?= ../../tests/fuzz/corpus
fuzz-run: fuzz
	mkdir -p build/fuzz/corpus build/fuzz/artifacts
	cd build/fuzz && UBSAN_OPTIONS=print_stacktrace=1:abort_on_error=1 ./tests/fuzz/zk_fuzz -fork=$(FUZZ_JOBS) -ignore_crashes=1 -ignore_timeouts=1 \
	  -ignore_ooms=1 -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
	  -close_fd_mask=1 -dict=../../tests/fuzz/deck.dict -artifact_prefix=artifacts/ \
	  corpus $(FUZZ_SEEDS)

clean:
	rm -rf build run
