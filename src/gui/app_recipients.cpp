// The recipient list of step 1: the chosen source ranked, with ticks and done marks.
#include "gui/app.h"

#include "core/priority.h"
#include "core/ranking.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/recipient_list.h"

#include <QComboBox>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

std::optional<App::Recipients> App::current_contacts() const
{
    if (m_sheet_groups.isEmpty())
        return std::nullopt;
    const int chosen = m_group_box->currentIndex();
    const auto group = [this](const QString &title) {
        for (const auto &[name, contacts] : m_sheet_groups)
            if (name == title)
                return contacts;
        return QList<Contact>();
    };
    if (chosen <= 0 || chosen - 1 >= m_group_titles.size()) {
        QList<Contact> all;
        for (const QString &title : m_group_titles)
            all += group(title);
        return Recipients{rank(all, &App::known_of), u"вся таблица"_s};
    }
    const QString title = m_group_titles.at(chosen - 1);
    return Recipients{rank(group(title), &App::known_of), u"таблица · "_s + title};
}

// What the dialog store knows of a recipient; until the store is read, nothing.
RankKey App::known_of(const Contact &)
{
    return {};
}

void App::fill_who()
{
    const std::optional<Recipients> current = current_contacts();
    m_who_rows.clear();
    if (!current) {
        m_who->hide();
        m_who->model().set_rows({});
        return;
    }
    m_who->show();
    QHash<QString, QSet<QString>> done_by_source;
    QList<WhoRow> rows;
    int fresh = 0;
    for (const Contact &contact : current->contacts) {
        auto done_list = done_by_source.find(contact.source);
        if (done_list == done_by_source.end())
            done_list = done_by_source.insert(contact.source, m_progress.load_done(contact.source));
        const bool done = done_list->contains(contact.key);
        const bool off = m_excluded.contains(contact.key);
        if (!done && !off)
            ++fresh;
        const RankKey known = known_of(contact);
        QString who = known.title.isEmpty() ? (contact.name.isEmpty() ? contact.label() : contact.name) : known.title;
        if (!contact.username.isEmpty())
            who += u"  @"_s + contact.username;
        rows.append(WhoRow{off ? u"☐"_s : u"☑"_s, priority::label(known.score), who.trimmed(), {},
                           done ? u"уже писали"_s : QString(), u"✎"_s});
        m_who_rows.append(contact);
    }
    m_who->model().set_rows(std::move(rows));
    m_who->set_title(u"%1 · получателей %2, из них новых %3"_s.arg(current->label).arg(m_who_rows.size()).arg(fresh));
}

void App::on_who_click(int row, int column)
{
    if (row < 0 || row >= m_who_rows.size())
        return;
    const Contact contact = m_who_rows.at(row);
    switch (column) {
    case RecipientModel::Note:
        if (m_progress.load_done(contact.source).contains(contact.key)) {
            m_progress.unmark_done(contact.source, contact.key);
            log(contact.label() + u" — снова в очереди"_s, LogLevel::Muted);
        } else {
            m_progress.mark_done(contact.source, contact.key);
            log(contact.label() + u" — помечен как обработанный"_s, LogLevel::Muted);
        }
        break;
    case RecipientModel::Pick:
    case RecipientModel::Rank:
        set_excluded(contact.key, !m_excluded.contains(contact.key));
        break;
    default:
        // The letter and the dialog in Telegram open from the draft preview.
        return;
    }
    invalidate_counts();
    fill_who();
    refresh_ui();
}

const runs::Counts &App::_counts()
{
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
    std::sort(keys.begin(), keys.end());
    m_cfg.set_texts("excluded", keys);
    config::save(m_paths, m_cfg);
    invalidate_counts();
}

void App::set_excluded(const QString &key, bool excluded)
{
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
    for (const Contact &contact : std::as_const(m_who_rows)) {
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
    QStringList sources;
    for (const Contact &contact : current->contacts)
        if (!sources.contains(contact.source))
            sources << contact.source;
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
    for (const QString &source : std::as_const(sources))
        m_progress.reset_done(source);
    log(u"Отметки «уже писали» сняты: %1 (%2)"_s.arg(marks).arg(current->label), LogLevel::Ok);
    invalidate_counts();
    fill_who();
    refresh_ui();
}

} // namespace marlinde::gui
