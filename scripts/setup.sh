#!/usr/bin/env bash
# Installs what the build needs and is missing: system packages (apt on Debian/Ubuntu,
# Homebrew on macOS) and TDLib from npm. Quiet and quick when everything is there.
# MARLINDE_FUZZ=1 adds what the fuzz build needs.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

setup_debian() {
    # DejaVu lacks some symbols the window shows: Noto Color Emoji has the coloured type
    # squares, Symbola the circled "ⓘ" of the hints.
    # qt6-svg-dev renders the icon; dpkg-dev and file make the .deb (dpkg-shlibdeps).
    local packages=(g++ cmake ninja-build pkg-config ccache qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
                    qt6-svg-dev dpkg-dev file
                    libgl-dev rapidjson-dev libgtest-dev libgmock-dev libbenchmark-dev libsodium-dev libarchive-dev qtkeychain-qt6-dev
                    fonts-dejavu-core fonts-noto-color-emoji fonts-symbola nodejs npm)
    # Tests only: the keychain test starts its own Secret Service (gnome-keyring) on a private
    # D-Bus session; secret-tool (libsecret-tools) looks into it from outside.
    packages+=(dbus gnome-keyring libsecret-tools)
    # The fuzz build (scripts/fuzz.sh) needs clang with its libFuzzer and sanitizer runtimes.
    if [ "${MARLINDE_FUZZ:-0}" = 1 ]; then
        packages+=(clang libclang-rt-14-dev)
    fi
    local missing=()
    for p in "${packages[@]}"; do
        # npm ships with some Node.js builds: an npm on PATH is enough.
        if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
        if [ "$p" = nodejs ] && command -v node >/dev/null; then continue; fi
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        say "Устанавливаю пакеты: ${missing[*]}"
        as_root apt-get update -qq
        DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

setup_macos() {
    command -v brew >/dev/null || { echo "Нужен Homebrew: https://brew.sh" >&2; exit 1; }
    local formulae=(cmake ninja ccache pkg-config qt qtkeychain rapidjson googletest google-benchmark libsodium libarchive node)
    # Apple's clang has no libFuzzer; Homebrew's has.
    if [ "${MARLINDE_FUZZ:-0}" = 1 ]; then
        formulae+=(llvm)
    fi
    local missing=()
    for f in "${formulae[@]}"; do
        brew list --formula "$f" >/dev/null 2>&1 || missing+=("$f")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        say "Устанавливаю: ${missing[*]}"
        brew install "${missing[@]}"
    fi
}

case "$(uname -s)" in
    Darwin) setup_macos ;;
    Linux)
        if command -v dpkg-query >/dev/null; then
            setup_debian
        else
            echo "Автоматическая установка поддерживается для Debian/Ubuntu и macOS; поставьте зависимости из README вручную." >&2
        fi ;;
    *) echo "Неизвестная система: $(uname -s)" >&2 ;;
esac

# TDLib comes from npm at the exact version package.json and package-lock.json pin. Not
# "npm ci": the lock file can only list the platform packages the registry served where it
# was written, and "npm ci" refuses a lock without the others; the pinned prebuilt-tdlib
# names each platform package at its exact version anyway.
stamp=node_modules/.marlinde-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    say "Ставлю TDLib из npm"
    npm install --no-save --ignore-scripts --no-audit --no-fund --loglevel=error
    cp package-lock.json "$stamp"
fi
