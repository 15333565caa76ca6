/*
 * Works out, chat by chat, what became of each draft the program laid. It reads the chat's draft
 * and, when none lies there, its latest messages, then compares them with the stored digests
 * through is_laid and begins_like. read_inventory drives the reads through the flood guard, and
 * fate_of decides each row. The counts, the count texts and the CSV only summarise the finished
 * rows.
 */
#include "core/drafts/inventory.h"

#include "core/account/conversation.h"
#include "core/account/flood_guard.h"
#include "core/common/clock.h"
#include "core/common/text.h"


using namespace Qt::StringLiterals;

namespace marlinde::drafts {

namespace {

// Clocks of the account and of Telegram may differ by this much.
constexpr qint64 CLOCK_SLACK_SECONDS = 120;

// True when the message could be the laid draft sent: either it went out at most 120 seconds
// before the laying, or it went out after it. Laid at 12:00:00, a message at 11:59:00 gives 60 and
// passes, while one at 11:57:00 gives 180 and fails. A missing time on either side never rules a
// message out.
bool sent_after_laying(const LaidDraft &laid, const account::Message &message)
{
    if (!message.time.isValid() || !laid.at.isValid())
        return true;
    return message.time.secsTo(laid.at) <= CLOCK_SLACK_SECONDS;
}

} // namespace

QString fate_name(Fate fate)
{
    switch (fate) {
    case Fate::Untouched: return u"лежит нетронутым"_s;
    case Fate::Edited: return u"правлен вами"_s;
    case Fate::Sent: return u"отправлен"_s;
    case Fate::Deleted: return u"удалён"_s;
    case Fate::Unread: return u"не прочитан"_s;
    }
    return {};
}

Fate fate_of(const LaidDraft &laid, const std::optional<QString> &draft, const QList<account::Message> &recent)
{
    if (draft && !draft->trimmed().isEmpty())
        return is_laid(laid, *draft) ? Fate::Untouched : Fate::Edited;
    for (const account::Message &message : recent) {
        if (!message.outgoing)
            continue;
        // Only the newest outgoing message counts: the draft went out as the owner's next word.
        return sent_after_laying(laid, message) && begins_like(laid, message.text) ? Fate::Sent : Fate::Deleted;
    }
    // No outgoing message among those read counts as gone without being sent.
    return Fate::Deleted;
}

QList<InventoryRow> read_inventory(account::Client &client, const QList<LaidDraft> &laid, account::FloodGuard &guard,
                                   Sleeper &sleeper, const InventoryHooks &hooks)
{
    QList<InventoryRow> rows;
    for (const LaidDraft &draft : laid) {
        if ((hooks.should_stop && hooks.should_stop()) || !guard.stopped().isEmpty())
            break;
        // Pauses only between chats, never before the first.
        if (!rows.isEmpty())
            sleeper.sleep_seconds(INVENTORY_PAUSE);
        InventoryRow row{draft, Fate::Unread};
        // The outer optional tells whether the read succeeded and the inner one whether a draft
        // lies there. A failed read here, or of the history below, leaves the row Unread.
        const auto now = account::call_slowly([&] { return client.chat_draft(draft.peer); }, &guard);
        if (now) {
            if (*now && !(*now)->trimmed().isEmpty()) {
                row.fate = fate_of(draft, *now, {});
            } else if (const auto recent = account::call_slowly(
                           [&] { return client.history(draft.peer.id, RECENT_MESSAGES); }, &guard)) {
                row.fate = fate_of(draft, std::nullopt, *recent);
            }
        }
        // Every chat reached gets a row, Unread ones included.
        rows << row;
        if (hooks.on_row)
            hooks.on_row(row);
    }
    return rows;
}

std::array<int, FATES.size()> fate_counts(const QList<InventoryRow> &rows)
{
    std::array<int, FATES.size()> counts{};
    // Indexes by the enumerator's value, which matches FATES because it lists the fates in
    // declaration order.
    for (const InventoryRow &row : rows)
        ++counts[std::size_t(row.fate)];
    return counts;
}

QStringList fate_count_texts(const QList<InventoryRow> &rows, bool with_empty)
{
    const auto counts = fate_counts(rows);
    QStringList texts;
    for (std::size_t i = 0; i < FATES.size(); ++i)
        if (with_empty || counts[i] > 0)
            texts << fate_name(FATES[i]) + u": " + QString::number(counts[i]);
    return texts;
}

QString laid_chat_link(const LaidDraft &laid)
{
    return account::chat_link(laid.username, laid.peer);
}

QByteArray inventory_csv(const QList<InventoryRow> &rows)
{
    // U+FEFF becomes the byte order mark in UTF-8. Rows end with CR LF, and each field goes
    // through csv_field.
    QString out(QChar(0xFEFF));
    out += u"кому,username,состояние,положен,ссылка\r\n"_s;
    for (const InventoryRow &row : rows) {
        const QStringList fields{row.laid.label, row.laid.username, fate_name(row.fate),
                                 row.laid.at.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s), laid_chat_link(row.laid)};
        for (qsizetype i = 0; i < fields.size(); ++i)
            out += text::csv_field(fields[i]) + (i + 1 < fields.size() ? u","_s : u"\r\n"_s);
    }
    return out.toUtf8();
}

} // namespace marlinde::drafts
