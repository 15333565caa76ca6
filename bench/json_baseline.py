"""Python's json on the same file: load and dump with one blank per level, as the store is written."""
import json
import sys
import time

path, repeats = sys.argv[1], int(sys.argv[2])
best_load = best_dump = float("inf")
for _ in range(repeats):
    start = time.perf_counter()
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    best_load = min(best_load, time.perf_counter() - start)
    start = time.perf_counter()
    text = json.dumps(data, ensure_ascii=False, indent=1)
    best_dump = min(best_dump, time.perf_counter() - start)
print(f"{best_load * 1000:.1f} {best_dump * 1000:.1f}")
