#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the unit tests, the sanitizer runs of the thread-heavy and parsing code,
# and a short run of every fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
bash scripts/install-deps.sh

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
jobs=$(nproc)

echo "== build (RelWithDebInfo)"
bash scripts/configure.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== unit tests"
(cd build && ctest -j"$jobs" --output-on-failure --timeout 600)

# Sanitizer runs: only the listed test programs (and what they link) are built.
ASAN_TESTS=()
TSAN_TESTS=()
[ -f tests/sanitize.list ] && while read -r kind target; do
  case "$kind" in
    address) ASAN_TESTS+=("$target") ;;
    thread) TSAN_TESTS+=("$target") ;;
  esac
done < <(grep -vE '^\s*(#|$)' tests/sanitize.list)

run_sanitized() {
  local kind=$1; shift
  local dir=build-$kind
  echo "== $kind sanitizer: $*"
  bash scripts/configure.sh "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DRVL_SANITIZE="$kind" \
       -DRVL_BUILD_BENCH=OFF -DRVL_BUILD_GUI=OFF -- "$@"
  # Each test program runs whole (not per test) to keep the run short.
  for t in "$@"; do
    ASAN_OPTIONS=detect_leaks=1 TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      "$dir/tests/$t" --gtest_brief=1
  done
}
[ ${#ASAN_TESTS[@]} -gt 0 ] && run_sanitized address "${ASAN_TESTS[@]}"
[ ${#TSAN_TESTS[@]} -gt 0 ] && run_sanitized thread "${TSAN_TESTS[@]}"

# Fuzzers: clang with libFuzzer, each run briefly from its seed corpus.
# clang 16, not 14: std::source_location needs __builtin_source_location (clang >= 15).
shopt -s nullglob
fuzzers=(fuzz/*.cpp)
if [ ${#fuzzers[@]} -gt 0 ]; then
  names=()
  for f in "${fuzzers[@]}"; do n=$(basename "$f" .cpp); names+=("fuzz_$n"); done
  echo "== fuzzers: ${names[*]}"
  bash scripts/configure.sh build-fuzz -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRVL_SANITIZE=address -DRVL_BUILD_FUZZ=ON \
       -DRVL_BUILD_TESTS=OFF -DRVL_BUILD_BENCH=OFF -DRVL_BUILD_GUI=OFF -- "${names[@]}"
  for n in "${names[@]}"; do
    corpus=fuzz/corpus/${n#fuzz_}
    work=$(mktemp -d)
    seeds=()
    [ -d "$corpus" ] && seeds=("$corpus")
    ASAN_OPTIONS=detect_leaks=1 "build-fuzz/fuzz/$n" -max_total_time="${FUZZ_SECONDS:-15}" \
      -rss_limit_mb=2048 -print_final_stats=0 "$work" "${seeds[@]}" 2>"$work.log" \
      || { tail -50 "$work.log"; exit 1; }
    echo "$n: clean"
    rm -rf "$work" "$work.log"
  done
fi

echo "== test suite passed in $(( $(date +%s) - start )) s"
