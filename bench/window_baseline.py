"""Python's stdlib ranking recipients by the warmth score against the same store, as the window
benchmark compares it: cold, the username index built and every score computed; warm, with the
index and each record's rank key kept from before.

Usage: window_baseline.py STORE_PATH RECIPIENTS. Prints the times in milliseconds: the middle of
3 cold rankings and the best of 5 warm ones.
"""
import json
import math
import sys
from datetime import date

from timing import best, median

RECENCY = [(3, 1.0), (6, 0.8), (12, 0.5), (24, 0.25), (36, 0.1)]
WEIGHTS = (0.3, 0.25, 0.2, 0.25)
TODAY = date(2026, 12, 16)


def clamp(x):
    return max(0.0, min(1.0, x))


def months_since(text):
    parts = text.split("-", 2)
    if len(parts) < 3:
        return None
    try:
        year, month = int(parts[0]), int(parts[1])
    except ValueError:
        return None
    return max(0, (TODAY.year - year) * 12 + TODAY.month - month)


def freshness(text):
    months = months_since(text or "")
    if months is None:
        return 0.0
    for limit, share in RECENCY:
        if months <= limit:
            return share
    return 0.03


def density(warm):
    if not warm or not warm.get("msgs"):
        return 0.0
    months = max(1.0, warm.get("span", 0) / 30)
    return clamp(warm["msgs"] / months / 8.0)


def frequency(warm):
    if not warm:
        return 0.0
    mutual = 2 * min(warm.get("mine", 0), warm.get("theirs", 0))
    if mutual == 0:
        return 0.0
    return clamp(math.log(1 + mutual) / math.log(51))


def informality(warm, address):
    warm = warm or {}
    total = 0.5 if address == "ты" else 0.0
    total += 0.2 * clamp(warm.get("short", 0.0))
    total += 0.1 * clamp(3 * warm.get("emoji", 0.0))
    total += 0.2 * clamp(2 * warm.get("loose", 0.0))
    total -= 0.2 * clamp(2 * warm.get("formal", 0.0))
    return clamp(total)


def score(record):
    warm = record.get("warm")
    parts = (freshness(record.get("date")), density(warm), frequency(warm),
             informality(warm, record.get("address")))
    return round(sum(w * p for w, p in zip(WEIGHTS, parts)) * 100)


def rank_key(record, name):
    return (-score(record), [-ord(c) for c in record.get("date", "")], (record.get("title") or name).lower())


def username_index(store):
    return {r["username"].lower(): r for r in store.values() if r.get("username")}


def rank_cold(recipients, store):
    index = username_index(store)
    return sorted(recipients, key=lambda name: rank_key(index.get(name.lower(), {}), name))


def rank_warm(recipients, index, keys):
    def key(name):
        record = index.get(name.lower())
        return keys[id(record)] if record is not None else rank_key({}, name)
    return sorted(recipients, key=key)


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    with open(path, encoding="utf-8") as f:
        store = json.load(f)
    recipients = [r["username"] for r in store.values() if r.get("username")][:count]

    cold = median(lambda: rank_cold(recipients, store))
    index = username_index(store)
    keys = {id(r): rank_key(r, r["username"]) for r in index.values()}
    warm = best(lambda: rank_warm(recipients, index, keys))
    print(f"{cold:.3f} {warm:.3f}")


if __name__ == "__main__":
    main()
