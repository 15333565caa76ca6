"""Python's json on a dialog store, as the store benchmark compares it: json.load of the file,
the first in this process (cold) and the best of a few more (warm), and
json.dump(data, f, ensure_ascii=False, indent=1) into a file, the best of a few.

Usage: store_baseline.py STORE_PATH REPEATS. Prints the times in milliseconds: the cold load,
the best warm load, the best dump.
"""
import json
import os
import sys
import time

from timing import best


def main():
    path, repeats = sys.argv[1], int(sys.argv[2])

    def timed_load():
        start = time.perf_counter()
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        return (time.perf_counter() - start) * 1000, data

    cold, data = timed_load()
    warm = float("inf")
    for _ in range(repeats):
        # The previous data goes before the next load: its freeing is no part of the load.
        data = None
        elapsed, data = timed_load()
        warm = min(warm, elapsed)

    target = path + ".python"

    def dump():
        with open(target, "w", encoding="utf-8") as f:
            json.dump(data, f, ensure_ascii=False, indent=1)

    dumped = best(dump, repeats)
    os.remove(target)
    print(f"{cold:.3f} {warm:.3f} {dumped:.3f}")


if __name__ == "__main__":
    main()
