#!/usr/bin/env python3
"""Archives a release folder as the self-update unpacks it: a ZIP holding the folder itself,
with each file's permissions and symbolic links kept as links.

    zip_release.py stage/Marlinde Marlinde-2.6.0-linux.zip
"""
import os
import stat
import sys
import zipfile


def add(archive, path, name):
    mode = os.lstat(path).st_mode
    if stat.S_ISLNK(mode):
        info = zipfile.ZipInfo(name)
        info.external_attr = (stat.S_IFLNK | 0o777) << 16
        archive.writestr(info, os.readlink(path))
    elif stat.S_ISDIR(mode):
        info = zipfile.ZipInfo(name + "/")
        info.external_attr = (stat.S_IFDIR | stat.S_IMODE(mode)) << 16
        archive.writestr(info, b"")
    else:
        archive.write(path, name, compress_type=zipfile.ZIP_DEFLATED)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder, out = os.path.abspath(argv[0]), argv[1]
    top = os.path.basename(folder.rstrip("/"))
    partial = out + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        add(archive, folder, top)
        for root, folders, files in os.walk(folder):
            folders.sort()
            for entry in folders + sorted(files):
                path = os.path.join(root, entry)
                add(archive, path, os.path.join(top, os.path.relpath(path, folder)))
    os.replace(partial, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
