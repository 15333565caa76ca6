"""Python's json on the same dialog store: json.load from the file (and, for reference, the
cleaning pass on top), and json.dump into a file with one blank per level.

Prints the best times in milliseconds: load, load with cleaning, dump.
"""
import json
import os
import sys
import time

RENAMES = {"ит-компания": "ит и digital", "сотрудник": "коллеги"}


def clean(data):
    out = {}
    for key, rec in data.items():
        if not isinstance(rec, dict):
            continue
        title = (rec.get("title") or "").strip()
        if (not title or title == "без имени") and not (rec.get("username") or "").strip():
            continue
        for field in ("type", "model_type"):
            if rec.get(field) in RENAMES:
                rec[field] = RENAMES[rec[field]]
        if rec.get("why") == "выставлено вручную" and not rec.get("by"):
            rec["by"] = "человек"
        out[key] = rec
    return out


path, repeats = sys.argv[1], int(sys.argv[2])
target = path + ".python"
best_load = best_clean = best_dump = float("inf")
for _ in range(repeats):
    start = time.perf_counter()
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    best_load = min(best_load, time.perf_counter() - start)
    start = time.perf_counter()
    with open(path, encoding="utf-8") as f:
        data = clean(json.load(f))
    best_clean = min(best_clean, time.perf_counter() - start)
    start = time.perf_counter()
    with open(target, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False, indent=1)
    best_dump = min(best_dump, time.perf_counter() - start)
os.remove(target)
print(f"{best_load * 1000:.1f} {best_clean * 1000:.1f} {best_dump * 1000:.1f}")
