#!/usr/bin/env bash
# Configures (once) and builds a tree: configure.sh BUILD_DIR [cmake args...] -- [targets...]
set -euo pipefail
dir=$1; shift
args=(); targets=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
[ $# -gt 0 ] && shift
targets=("$@")
cd "$(dirname "$0")/.."
cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" --target "${targets[@]}"
else
  cmake --build "$dir"
fi
