#include "core/account/username_index.h"

#include "core/common/text.h"

#include <algorithm>

namespace marlinde::account {

namespace {

// Usernames are ASCII, so the usual one is keyed from its bytes in a single allocation; anything
// else goes the long way.
QString username_key(std::string_view stored)
{
    const bool plain = std::all_of(stored.begin(), stored.end(), [](char c) { return c > ' ' && c < 0x7f; });
    if (!plain)
        return text::from_utf8(stored).trimmed().toLower();
    QString key(qsizetype(stored.size()), Qt::Uninitialized);
    std::transform(stored.begin(), stored.end(), key.data(),
                   [](char c) { return QChar(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return key;
}

} // namespace

UsernameIndex UsernameIndex::of(const Store::Access &records)
{
    UsernameIndex index;
    const std::vector<Record *> all = records.records();
    index.m_records.reserve(qsizetype(all.size()));
    // Backwards, so that of records sharing a username the first one is inserted last and stays.
    for (auto record = all.rbegin(); record != all.rend(); ++record) {
        const std::string_view stored = (*record)->text_view("username");
        if (stored.empty())
            continue;
        if (QString username = username_key(stored); !username.isEmpty())
            index.m_records.insert(std::move(username), *record);
    }
    return index;
}

Record *UsernameIndex::find(const QString &username) const
{
    if (username.isEmpty())
        return nullptr;
    return m_records.value(text::lower(username), nullptr);
}

} // namespace marlinde::account
