#!/usr/bin/env python3
"""Writes the release feed that the program's update check reads.

    make_feed.py ARCHIVE --version 2.6.0 --url https://.../Marlinde-2.6.0-macos.zip \
                 --key release_signing_key.pem [--notes "..."] [--out latest.json]

The feed holds the version, the archive's address, its SHA-256 and an Ed25519 signature of the
archive's bytes, made with the release key (a PEM file kept outside the repository; the
program carries only its public half). openssl signs: Python's standard library has no Ed25519.
"""
import argparse
import base64
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as archive:
        for block in iter(lambda: archive.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def signature_of(path, key):
    with tempfile.TemporaryDirectory() as work:
        signature = os.path.join(work, "signature")
        subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", path, "-out", signature],
                       check=True)
        with open(signature, "rb") as raw:
            data = raw.read()
    if len(data) != 64:
        raise SystemExit("make_feed: the key is not an Ed25519 key (the signature has %d bytes)" % len(data))
    return base64.b64encode(data).decode("ascii")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("archive")
    parser.add_argument("--version", required=True)
    parser.add_argument("--url", required=True)
    parser.add_argument("--key", default=os.environ.get("MARLINDE_RELEASE_KEY"),
                        help="the release key's PEM file (default: $MARLINDE_RELEASE_KEY)")
    parser.add_argument("--notes", default="")
    parser.add_argument("--out", default="latest.json")
    args = parser.parse_args(argv)
    if not args.key:
        parser.error("the release key is needed: --key or $MARLINDE_RELEASE_KEY")
    if not re.fullmatch(r"\d+(\.\d+){1,3}", args.version):
        parser.error("a version is two to four numbers joined by dots: %r" % args.version)
    if not re.match(r"https://", args.url) and not re.match(r"http://(127\.\d+\.\d+\.\d+|localhost|\[::1\])[:/]", args.url):
        parser.error("the archive's address must be https (or http on this machine, for tests): %r" % args.url)
    feed = {
        "version": args.version,
        "url": args.url,
        "sha256": sha256_of(args.archive),
        "signature": signature_of(args.archive, args.key),
        "notes": args.notes,
    }
    # Written whole or not at all: a half-written feed on the release server offers nothing.
    folder = os.path.dirname(os.path.abspath(args.out))
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", dir=folder, delete=False, suffix=".tmp") as out:
        json.dump(feed, out, ensure_ascii=False, indent=2)
        out.write("\n")
    os.replace(out.name, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
