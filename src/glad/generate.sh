#!/usr/bin/env bash
# Regenerates the OpenGL 4.3 core loader kept in this folder. Run by hand
# (python3-glad 2.0.2 from Debian); the build only compiles the result.
# --reproducible uses the API registry shipped with glad instead of
# fetching the newest one, so the output depends on the glad version alone.
set -euo pipefail
cd "$(dirname "$0")"
rm -rf include src
glad --quiet --api gl:core=4.3 --extensions "" --out-path . --reproducible c --loader
