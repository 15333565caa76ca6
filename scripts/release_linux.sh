#!/usr/bin/env bash
# Makes a Linux release: the .deb and tarball CPack builds, and the self-updating folder
# Marlinde/ (the installed layout plus VERSION and MANIFEST.sha256, which the update checks)
# as a ZIP with the feed that offers it.
#
#   MARLINDE_RELEASE_KEY=/secure/release_signing_key.pem \
#   MARLINDE_RELEASE_URL=https://releases.example/marlinde/linux/Marlinde-2.6.0-linux.zip \
#   [MARLINDE_NOTES="..."] bash scripts/release_linux.sh
#
# Everything goes to release/ in the checkout; release/linux/latest.json belongs at
# marlinde/linux/latest.json on the release server.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${MARLINDE_RELEASE_KEY:?the release key PEM file, kept outside the repository}"
: "${MARLINDE_RELEASE_URL:?the address the archive will have on the release server}"

bash scripts/setup.sh
version=$(sed -n 's/^project(Marlinde VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
build=build-release
stage=release/stage
rm -rf "$stage" && mkdir -p "$stage" release/linux

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARLINDE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"
(cd "$build" && cpack -B "$PWD/../release")
rm -rf release/_CPack_Packages

folder="$stage/Marlinde"
cmake --install "$build" --prefix "$folder" --strip
bash scripts/make_release_folder.sh "$folder" "$version"

archive="release/Marlinde-$version-linux.zip"
python3 scripts/zip_release.py "$folder" "$archive"
python3 scripts/make_feed.py "$archive" --version "$version" --url "$MARLINDE_RELEASE_URL" \
        --key "$MARLINDE_RELEASE_KEY" --notes "${MARLINDE_NOTES:-}" --out release/linux/latest.json
echo "release/: the .deb, the tarball, $(basename "$archive") and linux/latest.json"
