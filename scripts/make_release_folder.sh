#!/usr/bin/env bash
# Turns an installed program folder (cmake --install --prefix FOLDER) into a release folder the
# self-update accepts: VERSION with the version, and MANIFEST.sha256 with every file's digest as
# sha256sum writes them (the update refuses any file the manifest does not list).
#
#   make_release_folder.sh FOLDER VERSION
set -euo pipefail
folder=${1:?the installed folder}
version=${2:?the version}
[ -x "$folder/bin/marlinde" ] || { echo "make_release_folder: $folder/bin/marlinde is missing" >&2; exit 1; }
printf '%s\n' "$version" > "$folder/VERSION"
# Gathered outside the folder, so the list never names its own unfinished file.
manifest=$(mktemp)
trap 'rm -f "$manifest"' EXIT
(cd "$folder" && find . -type f ! -name MANIFEST.sha256 | sed 's|^\./||' | LC_ALL=C sort \
    | while IFS= read -r file; do sha256sum -- "$file"; done) > "$manifest"
chmod 644 "$manifest"
mv "$manifest" "$folder/MANIFEST.sha256"
