# Sourced by the build and test scripts: one place for the build folder and the sanitizer build.
# MARLINDE_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a
# folder of its own, so switching never rebuilds the ordinary one.
export MARLINDE_SANITIZE=${MARLINDE_SANITIZE:-OFF}
if [ "$MARLINDE_SANITIZE" = ON ]; then
    export MARLINDE_BUILD_DIR=${MARLINDE_BUILD_DIR:-build-sanitize}
    # Stop at the first report, with its stack; leaks are reports too.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan_suppressions.txt:print_suppressions=0}
else
    export MARLINDE_BUILD_DIR=${MARLINDE_BUILD_DIR:-build}
fi
# Homebrew keeps libarchive out of pkg-config's default search path.
if [ "$(uname -s)" = Darwin ] && command -v brew >/dev/null; then
    export PKG_CONFIG_PATH="$(brew --prefix libarchive)/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
fi
