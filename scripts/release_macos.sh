#!/usr/bin/env bash
# Makes a release on a Mac: the application bundle Marlinde.app with Qt and libtdjson inside,
# signed, its archive as the self-update unpacks it (ditto), and the feed that offers it.
#
#   MARLINDE_RELEASE_KEY=/secure/release_signing_key.pem \
#   MARLINDE_RELEASE_URL=https://releases.example/marlinde/Marlinde-2.6.0-macos.zip \
#   [MARLINDE_SIGN_IDENTITY="Developer ID Application: ..."] [MARLINDE_NOTES="..."] \
#   bash scripts/release_macos.sh
#
# Without MARLINDE_SIGN_IDENTITY the bundle is signed ad hoc ("-"), which is enough for the
# self-update's check and for a program the person starts themselves. Everything goes to
# release/ in the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(uname -s)" = Darwin ] || { echo "release_macos.sh runs on macOS" >&2; exit 1; }
: "${MARLINDE_RELEASE_KEY:?the release key PEM file, kept outside the repository}"
: "${MARLINDE_RELEASE_URL:?the address the archive will have on the release server}"

bash scripts/setup.sh
version=$(sed -n 's/^project(Marlinde VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
qt=$(brew --prefix qt)
build=build-release
stage=release/stage
rm -rf "$stage" && mkdir -p "$stage"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARLINDE_BUILD_TESTS=OFF \
      -DCMAKE_PREFIX_PATH="$qt" >/dev/null
cmake --build "$build"
cmake --install "$build" --prefix "$stage"
app="$stage/Marlinde.app"

# The icon set from the rendered sizes.
iconset="$build/marlinde.iconset"
rm -rf "$iconset" && mkdir -p "$iconset"
for size in 16 32 128 256 512; do
    cp "$build/packaging/icons/$size.png" "$iconset/icon_${size}x${size}.png"
    cp "$build/packaging/icons/$((size * 2)).png" "$iconset/icon_${size}x${size}@2x.png"
done
mkdir -p "$app/Contents/Resources"
iconutil -c icns "$iconset" -o "$app/Contents/Resources/marlinde.icns"

# libtdjson is found by the adapter in Contents/Frameworks; its own name follows it there.
install_name_tool -id @rpath/libtdjson.dylib "$app/Contents/Frameworks/libtdjson.dylib"
"$qt/bin/macdeployqt" "$app" -always-overwrite

identity=${MARLINDE_SIGN_IDENTITY:--}
if [ "$identity" = - ]; then
    codesign --force --deep --sign - "$app"
else
    codesign --force --deep --options runtime --timestamp --sign "$identity" "$app"
fi
codesign --verify --strict "$app"

archive="release/Marlinde-$version-macos.zip"
rm -f "$archive"
# --keepParent puts Marlinde.app itself at the top, as the self-update looks for it.
ditto -c -k --keepParent "$app" "$archive"
python3 scripts/check_bundle_archive.py "$archive" --version "$version"
python3 scripts/make_feed.py "$archive" --version "$version" --url "$MARLINDE_RELEASE_URL" \
        --key "$MARLINDE_RELEASE_KEY" --notes "${MARLINDE_NOTES:-}" --out release/latest.json
echo "release/: $(basename "$archive") and latest.json (for marlinde/latest.json on the release server)"
