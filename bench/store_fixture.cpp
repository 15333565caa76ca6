/*
 * Builds the JSON text of a dialog store with the given number of records, for the benchmarks to
 * write to a store file before loading it. The output is one object keyed by each record's id,
 * each value an object of its fields plus a nested "warm" object of numbers. Every field is
 * derived from the record's index by remainders, so the same count always yields the same text.
 */
#include "store_fixture.h"

#include "core/account/store.h"
#include "core/common/json.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace marlinde::bench {

QByteArray make_store_text(int records)
{
    const QStringList first { u"Анна"_s, u"Олег"_s, u"Мария"_s, u"Пётр"_s, u"Светлана"_s, u"Дмитрий"_s };
    const QStringList last { u"Петрова"_s, u"Сидоров"_s, u"Иванова"_s, u"Кузнецов"_s, u"Смирнова 🌿"_s };
    const QStringList types { u"клиент"_s, u"подрядчик"_s, u"коллеги"_s, u"ит-компания"_s, u"сотрудник"_s,
                              u"близкие"_s, u"другое"_s };
    const QString about = u"Организую конференции и митапы по продуктовой аналитике, пишу о данных, "
                          u"командах и найме; веду канал про исследования пользователей 📊. "_s.repeated(4);

    json::Document store(rapidjson::kObjectType);
    auto &a = store.GetAllocator();
    for (int i = 0; i < records; ++i) {
        // Every seventh record, i=0, 7, 14 and so on, is a group: its id is "-100" followed by
        // 1500000000+i, and it has no address, name, company or role fields.
        const bool group = i % 7 == 0;
        const QString id = group ? u"-100%1"_s.arg(1500000000 + i) : QString::number(100000000 + i);
        json::Value r(rapidjson::kObjectType);
        r.AddMember("id", json::string_value(id, a), a);
        r.AddMember("title", json::string_value(group ? u"Чат «Конференция %1»"_s.arg(i)
                                                      : first[i % 6] + u' ' + last[i % 5], a), a);
        // Indexes divisible by 3 keep the "username" key with an empty string rather than dropping
        // it.
        r.AddMember("username", json::string_value(i % 3 ? u"user_%1"_s.arg(i) : QString(), a), a);
        r.AddMember("kind", json::string_value(group ? account::GROUP : account::PERSON, a), a);
        r.AddMember("unread", i % 13, a);
        r.AddMember("date", json::string_value(u"2026-%1-%2"_s.arg(1 + i % 12, 2, 10, QChar(u'0'))
                                                   .arg(1 + i % 28, 2, 10, QChar(u'0')), a), a);
        r.AddMember("type", json::string_value(group ? u"можно"_s : types[i % 7], a), a);
        // Every eleventh record carries account::SET_BY_HAND as its reason instead of the shared
        // text.
        r.AddMember("why", json::string_value(i % 11 ? u"переписка о совместном проекте"_s : account::SET_BY_HAND, a), a);
        if (!group) {
            r.AddMember("address", json::string_value(i % 2 ? u"ты"_s : u"вы"_s, a), a);
            r.AddMember("name", json::string_value(first[i % 6], a), a);
            r.AddMember("company", json::string_value(u"ООО «Ромашка-%1»"_s.arg(i % 50), a), a);
            r.AddMember("role", json::string_value(u"руководитель отдела"_s, a), a);
        }
        r.AddMember("about", json::string_value(i % 5 ? QString() : about, a), a);
        json::Value warm(rapidjson::kObjectType);
        warm.AddMember("msgs", 20 + i % 300, a);
        warm.AddMember("mine", 10 + i % 150, a);
        warm.AddMember("theirs", 10 + i % 150, a);
        warm.AddMember("span", i % 900, a);
        // Each fraction lies in [0, 1); for example, i=50 gives short 50/97 and loose 11/13.
        warm.AddMember("short", (i % 97) / 97.0, a);
        warm.AddMember("emoji", (i % 31) / 31.0, a);
        warm.AddMember("formal", (i % 17) / 17.0, a);
        warm.AddMember("loose", (i % 13) / 13.0, a);
        r.AddMember("warm", warm, a);
        // Only every fourth record has "recall": i=8 gets the text, while i=4 or i=12 get an empty
        // string.
        if (i % 4 == 0)
            r.AddMember("recall", json::string_value(i % 8 ? QString() : u"обсуждали доклад про метрики"_s, a), a);
        const QByteArray key = id.toUtf8();
        // Person ids and group ids each grow with i and differ in their prefix, so no key repeats.
        store.AddMember(json::Value(key.constData(), rapidjson::SizeType(key.size()), a), r, a);
    }
    return json::dump(store, 1);
}


} // namespace marlinde::bench
