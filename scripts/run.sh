#!/usr/bin/env bash
# Sets up, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
. scripts/build_env.sh
bash scripts/build.sh
build_dir=$MARLINDE_BUILD_DIR
if [ -d "$build_dir/src/app/Marlinde.app" ]; then
    exec "$build_dir/src/app/Marlinde.app/Contents/MacOS/Marlinde" "$@"
fi
exec "$build_dir/src/app/marlinde" "$@"
