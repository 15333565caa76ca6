// The recipient list of step 1: the chosen source ranked, with ticks and done marks.
#include "gui/app.h"

#include "core/warmth/priority.h"
#include "core/warmth/ranking.h"
#include "core/warmth/record_view.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/recipient_list.h"
#include "gui/visuals.h"

#include <QComboBox>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

// Store records by lower-cased username; the caller holds the store's lock.
QHash<QString, account::Record *> by_username(const account::Store::Access &records, warmth::RecordViews &views, QDate today)
{
    // The first record seen for a username wins, and records without a username are left out of
    // the index.
    QHash<QString, account::Record *> index;
    const std::vector<account::Record *> all = records.records();
    index.reserve(qsizetype(all.size()));
    for (account::Record *record : all) {
        const QString &username = views.of(*record, today).username;
        if (!username.isEmpty() && !index.contains(username))
            index.insert(username, record);
    }
    return index;
}

account::Record *find_known(const sources::Contact &contact, const QHash<QString, account::Record *> &index,
                          const account::Store::Access &records)
{
    // Looks up by username first, lower-casing the contact's name. Failing that, a key of the form
    // "id123" looks up record "123". Any other key counts as unknown.
    if (!contact.username.isEmpty()) {
        if (account::Record *record = index.value(contact.username.toLower()))
            return record;
    }
    if (contact.key.startsWith(u"id"))
        return records.find(contact.key.mid(2));
    return nullptr;
}

} // namespace

// Returns nullopt when no segment has been loaded, or in sheet mode when the sheet has no groups.
// The returned contacts are ranked by the store's warmth data.
std::optional<App::Recipients> App::current_contacts()
{
    QList<sources::Contact> contacts;
    QString label;
    if (source_mode() == u"segment") {
        if (!m_segment_contacts)
            return std::nullopt;
        contacts = *m_segment_contacts;
        label = u"сегмент «%1»"_s.arg(m_segment_label);
    } else {
        if (m_sheet_groups.isEmpty())
            return std::nullopt;
        const int chosen = m_group_box->currentIndex();
        // Returns the members of the first group whose name matches the title, or an empty list if
        // none does.
        const auto group = [this](const QString &title) {
            for (const auto &[name, members] : m_sheet_groups)
                if (name == title)
                    return members;
            return QList<sources::Contact>();
        };
        // An index of 0, or one outside the titles, means the whole sheet: every group is joined
        // in title order.
        if (chosen <= 0 || chosen - 1 >= m_group_titles.size()) {
            for (const QString &title : m_group_titles)
                contacts += group(title);
            label = u"вся таблица"_s;
        } else {
            const QString title = m_group_titles.at(chosen - 1);
            contacts = group(title);
            label = u"таблица · "_s + title;
        }
    }
    const QDate today = m_clock.now().date();
    const account::Store::Access records = m_store->access();
    const auto key_of = [&](const sources::Contact &contact) {
        const account::Record *record = known_of(contact, records);
        // Contacts not found in the store get a default RankKey.
        if (!record)
            return warmth::RankKey{};
        const warmth::RecordView &view = m_views.of(*record, today);
        return warmth::RankKey{view.score, view.date, view.title_lower};
    };
    return Recipients{warmth::rank(contacts, key_of), label};
}

account::Record *App::known_of(const sources::Contact &contact, const account::Store::Access &records)
{
    // The index is built on the first lookup and reused until install_store resets it.
    if (!m_by_username)
        m_by_username = by_username(records, m_views, m_clock.now().date());
    return find_known(contact, *m_by_username, records);
}

void App::fill_who()
{
    const std::optional<Recipients> current = current_contacts();
    // m_who_rows is refilled in the same order as rows, so a row index in on_who_click picks the
    // matching contact.
    m_who_rows.clear();
    if (!current) {
        m_who->hide();
        m_who->model().set_rows({});
        return;
    }
    m_who->show();
    const QDate today = m_clock.now().date();
    static const QString TICKED = u"☑"_s;
    static const QString UNTICKED = u"☐"_s;
    static const QString DONE = u"уже писали"_s;
    static const QString EDIT = u"✎"_s;
    static const QString EDITED = u"✎ есть"_s;
    QHash<QString, QSet<QString>> done_by_source;
    QList<WhoRow> rows;
    rows.reserve(current->contacts.size());
    m_who_rows.reserve(current->contacts.size());
    int fresh = 0;
    const account::Store::Access records = m_store->access();
    for (const sources::Contact &contact : current->contacts) {
        // Done marks are loaded once per source during a fill, not once per contact.
        auto done_list = done_by_source.find(contact.source);
        if (done_list == done_by_source.end())
            done_list = done_by_source.insert(contact.source, m_progress.load_done(contact.source));
        const bool done = done_list->contains(contact.key);
        const bool off = m_excluded.contains(contact.key);
        // A contact counts as new only if it is neither done nor excluded.
        if (!done && !off)
            ++fresh;
        // Usernames change only with a download, which replaces the store and drops the index.
        const account::Record *record = known_of(contact, records);
        // Contacts missing from the store show an empty view, so their name falls back to the
        // contact's own name or label.
        static const warmth::RecordView unknown;
        const warmth::RecordView &view = record ? m_views.of(*record, today) : unknown;
        // Names, companies and roles come from outside: each is isolated from its neighbours.
        QString who = isolated(
            (!view.title.isEmpty() ? view.title : (contact.name.isEmpty() ? contact.label() : contact.name)).trimmed());
        if (!contact.username.isEmpty())
            who += u"  @"_s + contact.username;
        QString where = isolated(view.company);
        if (!view.role.isEmpty())
            where = where.isEmpty() ? isolated(view.role) : where + u"  ·  "_s + isolated(view.role);
        rows.append(WhoRow{off ? UNTICKED : TICKED, warmth::label(view.score), who, where,
                           done ? DONE : view.type, view.has_draft ? EDITED : EDIT});
        m_who_rows.append(contact);
    }
    m_who->model().set_rows(std::move(rows));
    // For a label of "вся таблица", 40 rows and 12 new contacts, the title reads "вся таблица ·
    // получателей 40, из них новых 12".
    m_who->set_title(u"%1 · получателей %2, из них новых %3"_s.arg(current->label).arg(m_who_rows.size()).arg(fresh));
}

void App::on_who_click(int row, int column)
{
    // Clicks outside the current rows are ignored.
    if (row < 0 || row >= m_who_rows.size())
        return;
    const sources::Contact contact = m_who_rows.at(row);
    switch (column) {
    // A click in the note column toggles the done mark of the contact in its own source.
    case RecipientModel::Note:
        if (m_progress.load_done(contact.source).contains(contact.key)) {
            m_progress.unmark_done(contact.source, contact.key);
            log(contact.label() + u" — снова в очереди"_s, LogLevel::Muted);
        } else {
            m_progress.mark_done(contact.source, contact.key);
            log(contact.label() + u" — помечен как обработанный"_s, LogLevel::Muted);
        }
        break;
    // Clicks in the pick and rank columns both toggle exclusion, which set_excluded saves at once.
    case RecipientModel::Pick:
    case RecipientModel::Rank:
        set_excluded(contact.key, !m_excluded.contains(contact.key));
        break;
    default:
        // The letter and the dialog in Telegram open from the draft preview.
        return;
    }
    // Only a handled click reaches this point. It then refreshes the counts, the list and the
    // controls, in that order.
    invalidate_counts();
    fill_who();
    refresh_ui();
}

const runs::Counts &App::_counts()
{
    // The counts are computed once and served from the cache until invalidate_counts clears it.
    if (!m_counts_cache) {
        const std::optional<Recipients> current = current_contacts();
        m_counts_cache = runs::counts(current ? std::optional(current->contacts) : std::nullopt,
                                      current ? current->label : QString(), m_excluded, m_progress);
    }
    return *m_counts_cache;
}

void App::store_excluded()
{
    QStringList keys(m_excluded.begin(), m_excluded.end());
    // Sorting keeps the saved list the same for the same set, whatever order the hash set iterates
    // in.
    std::sort(keys.begin(), keys.end());
    m_cfg.set_texts("excluded", keys);
    config::save(m_paths, m_cfg);
    invalidate_counts();
}

void App::set_excluded(const QString &key, bool excluded)
{
    // An empty key is neither stored nor removed.
    if (key.isEmpty())
        return;
    if (excluded)
        m_excluded.insert(key);
    else
        m_excluded.remove(key);
    store_excluded();
}

void App::pick_all(bool on)
{
    // Only the contacts shown now are changed. Exclusions of contacts outside the list stay as
    // they were.
    for (const sources::Contact &contact : std::as_const(m_who_rows)) {
        if (on)
            m_excluded.remove(contact.key);
        else
            m_excluded.insert(contact.key);
    }
    store_excluded();
    fill_who();
    refresh_ui();
}

void App::on_reset_done()
{
    const std::optional<Recipients> current = current_contacts();
    if (!current || current->contacts.isEmpty())
        return;
    // Collects each source once, in the order it first appears.
    QStringList sources;
    for (const sources::Contact &contact : current->contacts)
        if (!sources.contains(contact.source))
            sources << contact.source;
    // The count covers every done mark of those sources, including marks for contacts not in the
    // current list. A total of zero gives a notice and changes nothing.
    qsizetype marks = 0;
    for (const QString &source : std::as_const(sources))
        marks += m_progress.load_done(source).size();
    if (marks == 0) {
        m_boxes.information(&m_root, u"Нечего забывать"_s, u"В источнике «%1» отметок пока нет."_s.arg(current->label));
        return;
    }
    if (!m_boxes.question(&m_root, u"Забыть отметки"_s,
                          u"Снять отметку «уже писали» со всех в источнике «%1»?\n\n"
                          u"Отметок сейчас: %2. Сами черновики в Telegram останутся —\n"
                          u"программа просто перестанет считать этих людей обработанными."_s.arg(current->label)
                              .arg(marks)))
        return;
    // Each source is reset as a whole, so marks outside the listed contacts go too, matching the
    // number shown in the question.
    for (const QString &source : std::as_const(sources))
        m_progress.reset_done(source);
    log(u"Отметки «уже писали» сняты: %1 (%2)"_s.arg(marks).arg(current->label), LogLevel::Ok);
    invalidate_counts();
    fill_who();
    refresh_ui();
}

} // namespace marlinde::gui
