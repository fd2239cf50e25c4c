#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
bash scripts/configure.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -x build/src/GUI/RavelinGUI ]; then
  exec build/src/GUI/RavelinGUI "$@"
fi
echo "Built the libraries, tests and benchmarks under build/; the desktop application is not part of this build yet."
