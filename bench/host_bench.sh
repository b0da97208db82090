# Sourced by the benchmarks that run host programs. `bench_dir` is the benchmark build (-O2, no
# sanitizers); `host_bench TARGET` builds TARGET there, configuring it on first use, and prints
# the program's path.
bench_dir=build/bench

host_bench() {
  [ -f $bench_dir/build.ninja ] || cmake -S . -B $bench_dir -G Ninja -DCMAKE_CXX_FLAGS=-O2 \
    -DQM_BENCH=ON -DQM_BIN_DIR="$PWD/$bench_dir/bin" > /dev/null
  cmake --build $bench_dir --target "$1" > $bench_dir/build.log 2>&1 ||
    { cat $bench_dir/build.log >&2; return 1; }
  echo "$bench_dir/tests/host/$1"
}
