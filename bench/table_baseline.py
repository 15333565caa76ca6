"""Python's stdlib doing the table benchmark's work on the same people: a cold fill (each
record's type and key in the sorted column made, the types counted, a stable sort by company,
the row ids, the cells of the rows in sight) and header clicks with the types and keys kept
from the fills before (the same column flipping its direction; another column clicked the
second time).

Usage: table_baseline.py PEOPLE. Prints the times in milliseconds: the middle of 3 cold fills,
the best of 5 flips, the best of 5 clicks on another column.
"""
import sys

from timing import best, median

ROWS_IN_SIGHT = 30
LAST = "яяя"
MARKS = {"ит и digital": "\U0001F7E6", "клиент": "\U0001F7E9", "подрядчик": "\U0001F7E7",
         "коллеги": "\U0001F7EA", "соискатель": "\U0001F7EB", "близкие": "\U0001F7E8",
         "спам": "\U0001F7E5", "другое": "\u2B1C"}
KINDS = list(MARKS)


def make(people):
    first = ["Анна", "Олег", "Мария", "Пётр", "Светлана", "Dmitry"]
    last = ["Петрова", "Сидоров", "Иванова", "Кузнецов", "Смирнова 🌿"]
    about = ("Организую конференции и митапы по продуктовой аналитике, пишу о данных, командах "
             "и найме; веду канал про исследования пользователей 📊. ") * 3
    records, excluded = [], set()
    for i in range(people):
        r = {"id": str(100000000 + i), "title": f"{first[i % 6]} {last[i % 5]} ({i})", "kind": "человек"}
        if i % 3:
            r["username"] = f"user_{i}"
        if i % 2:
            r["type"] = KINDS[i % 8]
            r["why"] = "переписка о совместном проекте"
        if i % 3 == 0:
            r["name"] = first[i % 6]
        if i % 4:
            r["company"] = f"ООО «Ромашка-{i * 7919 % 3000}»"
        r["role"] = "руководитель отдела"
        r["address"] = "ты" if i % 2 else "вы"
        if i % 5 == 0:
            r["about"] = about
        if i % 10 == 0:
            excluded.add(f"user_{i}" if i % 3 else f"id{100000000 + i}")
        records.append(r)
    records.sort(key=lambda r: r["title"])
    return records, excluded


def sort_key(record, column):
    value = record.get(column, "")
    if column == "company":
        return value.lower() if value else LAST
    return value.lower()


def cells(record, excluded):
    username = record.get("username", "")
    item_key = username.lower() if username else "id" + record["id"]
    kind = record.get("type", "")
    extra = " · ".join(x for x in (record.get("name") or record["title"], record.get("address", "")) if x)
    return ("☐" if item_key in excluded else "☑", record.get("title", ""),
            "@" + username if username else f"id {record['id']}",
            f"{MARKS.get(kind, '·')} {kind}" if kind else "—", record.get("company", ""),
            record.get("role", ""), extra, record.get("about", ""), record.get("why", ""))


def fill(records, excluded, keys, column, descending):
    """The table sorted by column; `keys` keeps each record's type and keys between fills."""
    counts = {}
    shown = []
    for record in records:
        kept = keys.get(record["id"])
        if kept is None:
            kept = keys[record["id"]] = (record.get("type", ""), {})
        kind, by_column = kept
        key = by_column.get(column)
        if key is None:
            key = by_column[column] = sort_key(record, column)
        if kind:
            counts[kind] = counts.get(kind, 0) + 1
        shown.append((key, record))
    shown.sort(key=lambda pair: pair[0], reverse=descending)
    rows = [record["id"] for _, record in shown]
    sight = [cells(record, excluded) for _, record in shown[:ROWS_IN_SIGHT]]
    return rows, sight, counts


def main():
    records, excluded = make(int(sys.argv[1]))
    cold = median(lambda: fill(records, excluded, {}, "company", False))

    keys = {}
    fill(records, excluded, keys, "company", False)
    descending = [False]

    def flip():
        descending[0] = not descending[0]
        return fill(records, excluded, keys, "company", descending[0])

    flipped = best(flip)
    fill(records, excluded, keys, "title", False)
    columns = ["title", "company"]
    clicks = [0]

    def other():
        clicks[0] += 1
        return fill(records, excluded, keys, columns[clicks[0] % 2], False)

    print(f"{cold:.3f} {flipped:.3f} {best(other):.3f}")


if __name__ == "__main__":
    main()
