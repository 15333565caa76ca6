#!/usr/bin/env python3
"""Checks a macOS release archive before it is published: the layout the self-update unpacks.

    check_bundle_archive.py Marlinde-2.6.0-macos.zip --version 2.6.0

One bundle, Marlinde.app, at the top; its executable, Info.plist with the version, the icon and
libtdjson in Frameworks; no entry that leaves the unpacking folder; symbolic links kept as links
(a framework whose links became copies no longer passes the signature check).
"""
import argparse
import plistlib
import posixpath
import stat
import sys
import zipfile

BUNDLE = "Marlinde.app/"
NEEDED = ["Contents/Info.plist", "Contents/MacOS/Marlinde", "Contents/Frameworks/libtdjson.dylib",
          "Contents/Resources/marlinde.icns"]


def problems_of(path, version):
    found = []
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        for info in archive.infolist():
            name = info.filename
            if name.startswith("/") or ".." in name.split("/"):
                found.append("an entry leaves the unpacking folder: %s" % name)
            # ditto also stores macOS metadata beside the bundle; only the bundle counts here.
            elif not name.startswith(BUNDLE) and not name.startswith("__MACOSX/"):
                found.append("an entry outside Marlinde.app: %s" % name)
            if stat.S_ISLNK(info.external_attr >> 16):
                target = archive.read(info).decode("utf-8", "replace")
                where = posixpath.normpath(posixpath.join(posixpath.dirname(name), target))
                if target.startswith("/") or not where.startswith(BUNDLE.rstrip("/")):
                    found.append("a link points outside the bundle: %s -> %s" % (name, target))
        for needed in NEEDED:
            if BUNDLE + needed not in names:
                found.append("missing: %s%s" % (BUNDLE, needed))
        if BUNDLE + "Contents/Info.plist" in names:
            plist = plistlib.loads(archive.read(BUNDLE + "Contents/Info.plist"))
            if plist.get("CFBundleShortVersionString") != version:
                found.append("Info.plist has version %r, not %r" % (plist.get("CFBundleShortVersionString"), version))
            if plist.get("CFBundleExecutable") != "Marlinde":
                found.append("Info.plist names the executable %r" % plist.get("CFBundleExecutable"))
        executable = BUNDLE + "Contents/MacOS/Marlinde"
        if executable in names and not (archive.getinfo(executable).external_attr >> 16) & 0o111:
            found.append("the executable is not executable")
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("archive")
    parser.add_argument("--version", required=True)
    args = parser.parse_args(argv)
    found = problems_of(args.archive, args.version)
    for problem in found:
        print(problem, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
