#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
bash scripts/configure.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The toolkit's OpenGL windows need GLX, so GTK must talk X11 even under a
# Wayland session.
export GDK_BACKEND=x11
exec build/src/GUI/RavelinGUI "$@"
