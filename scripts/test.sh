#!/usr/bin/env bash
# Sets up, builds and runs every test (window tests offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build_env.sh
bash scripts/setup.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# The window checks for updates at every start: no test may reach the real release server.
export MARLINDE_RELEASES_URL=http://127.0.0.1:9
ctest --test-dir "$MARLINDE_BUILD_DIR" --output-on-failure \
    --parallel "${MARLINDE_JOBS:-$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)}" "$@"
