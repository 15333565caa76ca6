/*
 * Keeps step 1's recipient list in step with the chosen source. fill_who ranks the source's
 * contacts by warmth, turns each contact into a display row and refills the model. The click
 * handlers change ticks and done marks through WindowState and then ask the shell to refresh.
 * m_current holds the ranked recipients the rows were built from, so a row number from a click or
 * a tooltip indexes who_rows() directly. m_counts and m_room are derived from m_current and are
 * reset or recomputed on each fill. Code that reads the store first takes an access handle and
 * passes it to known_of for every contact it looks up.
 */
#include "gui/recipients/recipients_controller.h"

#include "core/runs/letter_input.h"
#include "core/runs/progress.h"
#include "core/warmth/explanation.h"
#include "core/warmth/priority.h"
#include "core/warmth/ranking.h"
#include "core/warmth/record_view.h"
#include "gui/recipients/recipient_list.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "gui/shell/visuals.h"
#include "gui/shell/window_state.h"
#include "gui/sources/sources_controller.h"

#include <QLayout>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

RecipientsController::RecipientsController(Shell &shell, WindowState &state, SourcesController &sources,
                                           QWidget *step, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_state(state)
    , m_sources(sources)
    , m_list(new RecipientList(step))
{
    // The list starts hidden; fill_who shows it only once a source is ready.
    m_list->hide();
    step->layout()->addWidget(m_list);
    connect(m_list, &RecipientList::cell_clicked, this, &RecipientsController::on_who_click);
    connect(m_list, &RecipientList::pick_all_clicked, this, &RecipientsController::pick_all);
    connect(m_list, &RecipientList::reset_done_clicked, this, &RecipientsController::on_reset_done);
    // A row's warmth explanation is built only when its tooltip is asked for, through rank_tip.
    m_list->model().set_rank_tip([this](int row) { return rank_tip(row); });
}

// Works on its own copy of the source's recipients. Each contact is looked up once and in order,
// so known[i] belongs to contacts[i] when the rank keys are built and the list is reordered.
std::optional<Recipients> RecipientsController::ranked()
{
    std::optional<Recipients> current = m_sources.current().recipients();
    if (!current)
        return std::nullopt;
    const QDate today = m_shell.clock().now().date();
    // Holding this access handle is the store lock that known_of requires. It lasts until the
    // function returns, after the ranking.
    const account::Store::Access records = m_state.store().access();
    std::vector<const account::Record *> known;
    known.reserve(size_t(current->contacts.size()));
    for (const sources::Contact &contact : std::as_const(current->contacts))
        known.push_back(known_of(contact, records));
    current->contacts = warmth::rank(std::move(current->contacts), m_state.views().rank_keys(known, today));
    return current;
}

account::Record *RecipientsController::known_of(const sources::Contact &contact,
                                                const account::Store::Access &records)
{
    return runs::find(contact, m_state.usernames(records), records);
}

compose::Room RecipientsController::letter_room() const
{
    // m_room is found once per fill. Only the limit is read fresh on each call, so a changed
    // length setting applies without a refill.
    compose::Room room = m_room;
    room.limit = m_state.message_length_limit();
    return room;
}

void RecipientsController::fill_who()
{
    m_current = ranked();
    // The cached counts are dropped so the next counts() call recomputes them from the new
    // m_current.
    m_counts.reset();
    // With no source ready, the room is found over the empty m_none list.
    m_room = runs::letter_room(m_current ? m_current->contacts : m_none, compose::DEFAULT_LETTER_LIMIT);
    if (!m_current) {
        // The rows are cleared as well as hidden, so no row from an earlier source stays in the
        // model.
        m_list->hide();
        m_list->model().set_rows({});
        return;
    }
    m_list->show();
    const QDate today = m_shell.clock().now().date();
    static const QString TICKED = u"☑"_s;
    static const QString UNTICKED = u"☐"_s;
    static const QString DONE = u"уже писали"_s;
    static const QString EDIT = u"✎"_s;
    static const QString EDITED = u"✎ есть"_s;
    // Done marks are loaded at most once per source during a fill and reused for every later
    // contact from that source.
    QHash<QString, QSet<QString>> done_by_source;
    QList<WhoRow> rows;
    rows.reserve(m_current->contacts.size());
    int fresh = 0;
    const account::Store::Access records = m_state.store().access();
    for (const sources::Contact &contact : std::as_const(m_current->contacts)) {
        auto done_list = done_by_source.find(contact.source);
        if (done_list == done_by_source.end())
            done_list = done_by_source.insert(contact.source, m_state.progress().load_done(contact.source));
        const bool done = done_list->contains(contact.key);
        const bool off = m_state.excluded().contains(contact.key);
        // fresh counts the contacts that are neither done nor excluded. For example, 10 listed,
        // with 3 done and 2 other contacts excluded, gives 5.
        if (!done && !off)
            ++fresh;
        const account::Record *record = known_of(contact, records);
        // A contact without a dialog record uses a default-constructed view, so its row takes that
        // view's title, company, role, type and score.
        static const warmth::RecordView unknown;
        const warmth::RecordView &view = record ? m_state.views().of(*record, today) : unknown;
        // Names, companies and roles come from outside: each is isolated from its neighbours.
        QString who = isolated(
            (!view.title.isEmpty() ? view.title : (contact.name.isEmpty() ? contact.label() : contact.name)).trimmed());
        if (!contact.username.isEmpty())
            who += u"  @"_s + contact.username;
        QString where = isolated(view.company);
        // Company and role are joined by a dot only when both are present; a role alone stands by
        // itself.
        if (!view.role.isEmpty())
            where = where.isEmpty() ? isolated(view.role) : where + u"  ·  "_s + isolated(view.role);
        // A done mark replaces the type in the Note column. An excluded contact keeps its done
        // mark and only shows unticked.
        rows.append(WhoRow{off ? UNTICKED : TICKED, warmth::label(view.score), who, where, done ? DONE : view.type,
                           view.has_draft ? EDITED : EDIT});
    }
    m_list->model().set_rows(std::move(rows));
    // The title names the source, all listed recipients and the fresh ones. For example, 12 listed
    // with 7 fresh reads "… получателей 12, из них новых 7".
    m_list->set_title(u"%1 · получателей %2, из них новых %3"_s.arg(m_current->label)
                          .arg(m_current->contacts.size())
                          .arg(fresh));
}

QString RecipientsController::rank_tip(int row)
{
    // The row indexes who_rows(), the list the rows were built from. An out-of-range row gets an
    // empty tooltip, and a contact without a record gets the no-dialog explanation.
    const QList<sources::Contact> &rows = who_rows();
    if (row < 0 || row >= rows.size())
        return {};
    const account::Store::Access records = m_state.store().access();
    const account::Record *record = known_of(rows.at(row), records);
    return record ? warmth::explanation_of(*record, m_shell.clock().now().date()) : warmth::no_dialog_explanation();
}

const runs::Counts &RecipientsController::counts()
{
    // Computed on the first call after a fill and reused until the next fill. With no source,
    // runs::counts receives nullopt and an empty label.
    if (!m_counts) {
        m_counts = runs::counts(m_current ? std::optional(m_current->contacts) : std::nullopt,
                                m_current ? m_current->label : QString(), m_state.excluded(), m_state.progress());
    }
    return *m_counts;
}

void RecipientsController::on_who_click(int row, int column)
{
    const QList<sources::Contact> &rows = who_rows();
    if (row < 0 || row >= rows.size())
        return;
    // A copy, not a reference, so the contact stays usable even if m_current is replaced while it
    // is in use, as fill_who does.
    const sources::Contact contact = rows.at(row);
    switch (column) {
    case RecipientModel::Note:
        // A change the list did not take is not told as done: the save's error says why.
        if (m_state.progress().load_done(contact.source).contains(contact.key)) {
            // The toggle follows the stored marks rather than the row's text. The refill below
            // then updates the Note column and the fresh count in the title.
            if (m_shell.save_or_log([&] { m_state.progress().unmark_done(contact.source, contact.key); }))
                m_shell.log(contact.label() + u" — снова в очереди"_s, LogLevel::Muted);
        } else if (m_shell.save_or_log([&] { m_state.progress().mark_done(contact.source, contact.key); })) {
            m_shell.log(contact.label() + u" — помечен как обработанный"_s, LogLevel::Muted);
        }
        fill_who();
        break;
    // Clicking the tick or the warmth mark flips whether this contact is excluded.
    case RecipientModel::Pick:
    case RecipientModel::Rank:
        m_shell.save_or_log([&] { m_state.set_excluded({contact.key}, !m_state.excluded().contains(contact.key)); });
        break;
    // Edit and every other column only emit a signal and return before refresh_ui, because they
    // change no state here.
    case RecipientModel::Edit:
        Q_EMIT letter_asked(contact);
        return;
    // Any other column, such as Who or Where, asks for the contact to be opened.
    default:
        Q_EMIT contact_asked(contact);
        return;
    }
    m_shell.refresh_ui();
}

void RecipientsController::pick_all(bool on)
{
    QStringList keys;
    for (const sources::Contact &contact : who_rows())
        keys << contact.key;
    // Applies to every listed key at once: on=true removes all of them from the exclusions, and
    // false excludes them all.
    m_shell.save_or_log([&] { m_state.set_excluded(keys, !on); });
    m_shell.refresh_ui();
}

void RecipientsController::on_reset_done()
{
    if (!m_current || m_current->contacts.isEmpty())
        return;
    // Done marks are kept per source, so the distinct sources of the listed contacts are gathered
    // first.
    QStringList sources;
    for (const sources::Contact &contact : std::as_const(m_current->contacts))
        if (!sources.contains(contact.source))
            sources << contact.source;
    // marks adds up every done mark in those sources, including marks for people who are not in
    // the current list.
    qsizetype marks = 0;
    for (const QString &source : std::as_const(sources))
        marks += m_state.progress().load_done(source).size();
    MessageBoxes &boxes = m_shell.boxes();
    if (marks == 0) {
        boxes.information(&m_shell.root(), u"Нечего забывать"_s,
                          u"В источнике «%1» отметок пока нет."_s.arg(m_current->label));
        return;
    }
    // Asks before resetting; declining leaves every mark in place.
    if (!boxes.question(&m_shell.root(), u"Забыть отметки"_s,
                        u"Снять отметку «уже писали» со всех в источнике «%1»?\n\n"
                        u"Отметок сейчас: %2. Сами черновики в Telegram останутся —\n"
                        u"программа просто перестанет считать этих людей обработанными."_s.arg(m_current->label)
                            .arg(marks)))
        return;
    for (const QString &source : std::as_const(sources))
        m_state.progress().reset_done(source);
    m_shell.log(u"Отметки «уже писали» сняты: %1 (%2)"_s.arg(marks).arg(m_current->label), LogLevel::Ok);
    fill_who();
    m_shell.refresh_ui();
}

void RecipientsController::refresh()
{
    const runs::Counts &numbers = counts();
    // With no recipients the list is hidden and step 1 gets an empty summary. Otherwise left > 0
    // is passed as the flag; for example, 3 left of 20 gives true and "…: осталось 3 из 20".
    if (!numbers.recipients) {
        m_list->hide();
        m_shell.root().mark_step(1, false, {});
    } else {
        m_shell.root().mark_step(1, numbers.left > 0,
                                 u"%1: осталось %2 из %3"_s.arg(numbers.label).arg(numbers.left).arg(numbers.total));
    }
}

} // namespace marlinde::gui
