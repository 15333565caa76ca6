"""Python's stdlib refilling the same people table: 20,000 records as the benchmark makes them,
sorted by company (stable, ascending and descending), each row's texts made.

Prints the best times in milliseconds of the ascending and the descending refill.
"""
import sys

from timing import best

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


def refill(records, excluded, descending):
    def key(r):
        company = r.get("company", "")
        return company.lower() if company else "яяя"
    rows = sorted(records, key=key, reverse=descending)
    cells = []
    for r in rows:
        username = r.get("username", "")
        item_key = username.lower() if username else "id" + r["id"]
        kind = r.get("type", "")
        extra = " · ".join(x for x in (r.get("name", ""), r.get("address", "")) if x)
        cells.append(("☐" if item_key in excluded else "☑", r.get("title", ""),
                      "@" + username if username else f"id {r['id']}",
                      f"{MARKS.get(kind, '·')} {kind}" if kind else "—", r.get("company", ""),
                      r.get("role", ""), extra, r.get("about", ""), r.get("why", "")))
    typed = sum(1 for r in records if r.get("type"))
    return cells, typed



def main():
    records, excluded = make(int(sys.argv[1]))
    up = best(lambda: refill(records, excluded, False))
    down = best(lambda: refill(records, excluded, True))
    print(f"{up:.3f} {down:.3f}")


if __name__ == "__main__":
    main()
