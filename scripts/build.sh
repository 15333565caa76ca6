#!/usr/bin/env bash
# Configures (once) and builds into build/ (build-sanitize/ with MARLINDE_SANITIZE=ON).
# MARLINDE_BUILD_TYPE and MARLINDE_WERROR override the defaults (RelWithDebInfo, warnings not fatal).
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/build_env.sh
build_dir=$MARLINDE_BUILD_DIR
build_type=${MARLINDE_BUILD_TYPE:-RelWithDebInfo}
werror=${MARLINDE_WERROR:-OFF}

args=(-S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DMARLINDE_WERROR="$werror"
      -DMARLINDE_SANITIZE="$MARLINDE_SANITIZE")
if command -v ccache >/dev/null; then
    args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ "$(uname -s)" = Darwin ] && command -v brew >/dev/null; then
    args+=(-DCMAKE_PREFIX_PATH="$(brew --prefix qt)")
fi

cache="$build_dir/CMakeCache.txt"
if [ ! -f "$cache" ] || ! grep -q "CMAKE_BUILD_TYPE:STRING=$build_type\$" "$cache" \
   || ! grep -q "MARLINDE_WERROR:BOOL=$werror\$" "$cache" \
   || ! grep -q "MARLINDE_SANITIZE:BOOL=$MARLINDE_SANITIZE\$" "$cache"; then
    cmake "${args[@]}" >/dev/null
fi
cmake --build "$build_dir" --parallel "${MARLINDE_JOBS:-$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)}"
