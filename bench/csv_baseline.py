"""Python's csv module on the same sheet: decode, read, find the columns, apply the skip rules.

Prints the best wall-clock and processor times in milliseconds, then the people, groups and
skipped rows it found.
"""
import csv
import io
import re
import sys
import time

HEADER_HINTS = {
    "name": ["имя", "name", "фио", "контактное лицо"],
    "telegram": ["контакт", "telegram", "телеграм", "тг", "username", "ник"],
    "group": ["кто напишет", "ответственный", "ответственная", "группа", "менеджер", "owner"],
    "done": ["позвали", "готово", "отправлено", "обработан", "done"],
    "message": ["сообщение", "текст", "письмо", "message", "приглашение"],
}
REQUIRED = ["name", "telegram", "group", "done"]
FALLBACK = {"name": 2, "telegram": 5, "group": 6, "done": 7}
USERNAME_RE = re.compile(r"^[A-Za-z][A-Za-z0-9_]{3,31}$")
SCHEME_RE = re.compile(r"^https?://", re.IGNORECASE)
PREFIX_RE = re.compile(r"^(?:www\.)?(?:t\.me|telegram\.me)/", re.IGNORECASE)


class Skipped:
    def __init__(self):
        self.reasons = {}
        self.total = 0

    def add(self, reason, row_num, detail=None):
        count, examples = self.reasons.get(reason, (0, []))
        if len(examples) < 3:
            examples.append(f"строка {row_num}" + (f": {detail}" if detail else ""))
        self.reasons[reason] = (count + 1, examples)
        self.total += 1


def detect_columns(headers, fallback):
    columns = dict(fallback)
    normalised = [h.strip().lower().rstrip("?:. ") for h in headers]
    for key, hints in HEADER_HINTS.items():
        found = None
        for i, header in enumerate(normalised):
            if header and any(header.startswith(hint) for hint in hints):
                found = i
                break
        if found is not None:
            columns[key] = found
        elif key not in REQUIRED:
            columns.pop(key, None)
    return columns


def clean_username(raw):
    text = raw.strip()
    if not text:
        return ""
    text = SCHEME_RE.sub("", text)
    text = PREFIX_RE.sub("", text)
    text = text.split("?", 1)[0].split("/", 1)[0]
    return text.lstrip("@").strip()


def parse(content, fallback):
    rows = csv.reader(io.StringIO(content))
    headers = next(rows)
    columns = detect_columns(headers, fallback)
    needed = max(columns[k] for k in REQUIRED)
    message_at = columns.get("message")
    groups, skipped, seen = {}, Skipped(), set()
    for row_num, row in enumerate(rows, start=2):
        if all(not cell.strip() for cell in row):
            continue
        if len(row) <= needed:
            skipped.add("в строке меньше колонок, чем нужно", row_num)
            continue
        if row[columns["done"]].strip().upper() == "TRUE":
            skipped.add("отмечены как уже позванные", row_num)
            continue
        raw = row[columns["telegram"]]
        username = clean_username(raw)
        if not username:
            skipped.add("не указан telegram", row_num)
            continue
        if not USERNAME_RE.match(username):
            skipped.add("в колонке telegram не username", row_num, f'"{raw.strip()[:40]}"')
            continue
        if username.lower() in seen:
            skipped.add("дубль username", row_num, "@" + username)
            continue
        seen.add(username.lower())
        group = row[columns["group"]].strip() or "не назначено"
        message = row[message_at].strip() if message_at is not None and message_at < len(row) else ""
        groups.setdefault(group, []).append((username, row[columns["name"]].strip(), message, row_num))
    return groups, skipped


def main():
    path, repeats = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as f:
        data = f.read()
    best_wall = best_cpu = float("inf")
    for _ in range(repeats):
        wall, cpu = time.perf_counter(), time.process_time()
        groups, skipped = parse(data.decode("utf-8-sig"), FALLBACK)
        best_cpu = min(best_cpu, time.process_time() - cpu)
        best_wall = min(best_wall, time.perf_counter() - wall)
    people = sum(len(rows) for rows in groups.values())
    print(f"{best_wall * 1000:.2f} {best_cpu * 1000:.2f} {people} {len(groups)} {skipped.total}")


main()
