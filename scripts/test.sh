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

shopt -s nullglob
FUZZERS=()
for f in fuzz/*.cpp; do FUZZERS+=("fuzz_$(basename "$f" .cpp)"); done

run_test_program() {
  local dir=$1 t=$2
  # Each test program runs whole (not per test) to keep the run short.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$dir/tests/$t" --gtest_brief=1
}

# One clang tree with AddressSanitizer and coverage instrumentation serves
# both the address-sanitized test programs and the fuzzers.
# clang 16, not 14: std::source_location needs __builtin_source_location (clang >= 15).
if [ $(( ${#ASAN_TESTS[@]} + ${#FUZZERS[@]} )) -gt 0 ]; then
  echo "== address sanitizer and fuzzers (clang): ${ASAN_TESTS[*]} ${FUZZERS[*]}"
  bash scripts/configure.sh build-asan -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
       -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" -DCMAKE_C_FLAGS="-O1 -gline-tables-only" \
       -DRVL_SANITIZE=address -DRVL_BUILD_FUZZ=ON -DRVL_BUILD_BENCH=OFF -DRVL_BUILD_GUI=OFF \
       -- "${ASAN_TESTS[@]}" "${FUZZERS[@]}"
  for t in "${ASAN_TESTS[@]}"; do run_test_program build-asan "$t"; done
  for n in "${FUZZERS[@]}"; do
    corpus=fuzz/corpus/${n#fuzz_}
    work=$(mktemp -d)
    seeds=()
    [ -d "$corpus" ] && seeds=("$corpus")
    ASAN_OPTIONS=detect_leaks=1 "build-asan/fuzz/$n" -max_total_time="${FUZZ_SECONDS:-15}" \
      -rss_limit_mb=2048 -print_final_stats=0 "$work" "${seeds[@]}" 2>"$work.log" \
      || { tail -50 "$work.log"; exit 1; }
    echo "$n: clean"
    rm -rf "$work" "$work.log"
  done
fi

# ThreadSanitizer: only the thread-heavy programs.
if [ ${#TSAN_TESTS[@]} -gt 0 ]; then
  echo "== thread sanitizer: ${TSAN_TESTS[*]}"
  bash scripts/configure.sh build-thread -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" -DCMAKE_C_FLAGS="-O1 -g1" \
       -DRVL_SANITIZE=thread -DRVL_BUILD_BENCH=OFF -DRVL_BUILD_GUI=OFF -- "${TSAN_TESTS[@]}"
  for t in "${TSAN_TESTS[@]}"; do run_test_program build-thread "$t"; done
fi

echo "== test suite passed in $(( $(date +%s) - start )) s"
