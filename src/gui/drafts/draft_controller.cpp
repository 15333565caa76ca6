/*
 * Builds one recipient's letter, shows it in a DraftWindow and stores the person's edit in that
 * recipient's account record. show_draft takes the first variant of the selected text. Without a
 * login or a known dialog id it builds the letter at once. Otherwise a worker task reads the
 * dialog history through prepare_draft and posts open_window back to the window thread.
 * open_window fills a DraftView from the record's warmth view and connects the window's saved and
 * open_in_telegram signals to save_draft and open_contact. Record reads and writes happen inside
 * store Access scopes, which close before the store is saved or a window is built.
 */
#include "gui/drafts/draft_controller.h"

#include "core/account/conversation.h"
#include "core/account/store.h"
#include "core/common/settings_file.h"
#include "core/warmth/priority.h"
#include "core/warmth/record_view.h"
#include "gui/compose/texts_controller.h"
#include "gui/compose/variants_editor.h"
#include "gui/drafts/draft_window.h"
#include "gui/recipients/recipients_controller.h"
#include "gui/shell/desktop.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "gui/shell/visuals.h"
#include "gui/shell/window_state.h"

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

// Reads the dialog's history on the worker, then builds the letter under the store's lock; the
// lock is never held across the Telegram request.
drafts::Letter prepare_draft(account::Client &client, account::Store &store, const QString &id,
                             const sources::Contact &contact, const QString &base_text,
                             const runs::Sender &sender, const Paths &paths, const QDate &today)
{
    // A failed read gives nullopt: the transcript stays empty and the note below says so, so the
    // letter is still built.
    const std::optional<QList<account::HistoryRow>> rows = account::history(client, id.toLongLong());
    const QString transcript = rows ? account::as_transcript(*rows) : QString();
    // Loaded before the store is locked, so the lock covers only draft_for.
    const account::EventTalk talk = account::load_event_talk(paths);
    drafts::Letter letter;
    {
        // The Access scope holds the store's lock until the closing brace; find may return null
        // for an unknown id, and draft_for receives that as it is.
        const account::Store::Access records = store.access();
        letter = drafts::draft_for(contact, records.find(id), base_text, transcript, talk, sender, today);
    }
    if (!rows)
        letter.note = u"%1; переписку прочитать не вышло"_s.arg(letter.note);
    return letter;
}

} // namespace

DraftController::DraftController(Shell &shell, config::SettingsFile &settings, WindowState &state,
                                 RecipientsController &recipients, TextsController &texts, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_settings(settings)
    , m_state(state)
    , m_recipients(recipients)
    , m_texts(texts)
{
    // Both requests come from the recipients list, which has no letter logic of its own.
    connect(&m_recipients, &RecipientsController::letter_asked, this, &DraftController::show_draft);
    connect(&m_recipients, &RecipientsController::contact_asked, this, &DraftController::open_contact);
}

void DraftController::show_draft(const sources::Contact &contact)
{
    const QStringList variants = m_texts.editor().editor_variants();
    // editor_variants is empty when the selected text is blank, so there is nothing to build from.
    if (variants.isEmpty()) {
        m_shell.boxes().information(&m_shell.root(), u"Нет текста"_s, u"Сначала напишите текст письма."_s);
        return;
    }
    // Sender and date are taken here on the window thread and captured by value for the worker.
    const runs::Sender sender = runs::Sender::of(m_settings.settings());
    const QDate today = m_shell.clock().now().date();
    QString id;
    std::optional<drafts::Letter> at_once;
    {
        const account::Store::Access records = m_state.store().access();
        const account::Record *record = m_recipients.known_of(contact, records);
        if (record)
            id = record->id();
        // No history can be read without a login or a dialog id, so the letter is built here with
        // an empty transcript instead of on the worker.
        if (!m_state.logged_in() || id.isEmpty())
            at_once = drafts::draft_for(contact, record, variants.first(), {},
                                        account::load_event_talk(m_shell.paths()), sender, today);
    }
    if (at_once) {
        open_window(contact, *at_once);
        return;
    }
    // The task captures this, so the controller must outlive it; open_window runs later on the
    // window thread through post.later, never on the worker.
    m_shell.start_task(false, [this, client = m_state.client(), store = m_state.shared_store(), id, contact,
                               base_text = variants.first(), sender, paths = m_shell.paths(),
                               today](const Poster &post) {
        const drafts::Letter letter = prepare_draft(*client, *store, id, contact, base_text, sender, paths, today);
        post.later([this, contact, letter] { open_window(contact, letter); });
    });
}

void DraftController::open_window(const sources::Contact &contact, const drafts::Letter &letter)
{
    // head starts as the label and is replaced only by a non-empty record title.
    DraftView view{.label = contact.label(), .head = contact.label(), .made = letter.text,
                   .letter_limit = m_state.message_length_limit()};
    int score = 0;
    {
        const account::Store::Access records = m_state.store().access();
        if (const account::Record *record = m_recipients.known_of(contact, records)) {
            const warmth::RecordView &known = m_state.views().of(*record, m_shell.clock().now().date());
            if (!known.title.isEmpty())
                view.head = known.title;
            QStringList details;
            // Empty fields are skipped, so company "A", no role and type "B" give "A  ·  B"; with
            // none, details stays empty and the window shows no details label.
            for (const QString &detail : {known.company, known.role, known.type})
                if (!detail.isEmpty())
                    details << isolated(detail);
            view.details = details.join(u"  ·  "_s);
            score = known.score;
        }
    }
    // A recipient without a record keeps score 0.
    view.status = u"шанс %1 %2  ·  что сделала программа: %3"_s.arg(score).arg(warmth::label(score), letter.note);
    // Not kept anywhere: the window deletes itself on close and is parented to the main window.
    auto *window = new DraftWindow(view, &m_shell.root());
    // The edit is compared with window->made(), the text the window opened with; the window still
    // exists while it emits saved.
    connect(window, &DraftWindow::saved, this, [this, window, contact](const QString &edited) {
        save_draft(contact, window->made(), edited);
        m_shell.log(contact.label() + u" — письмо сохранено"_s, LogLevel::Ok);
    });
    connect(window, &DraftWindow::open_in_telegram, this, [this, contact] { open_contact(contact); });
    window->show();
    window->activateWindow();
}

void DraftController::save_draft(const sources::Contact &contact, const QString &made, const QString &edited)
{
    const drafts::SaveDecision decision = drafts::decide_save(made, edited);
    // Keep means the edit changes nothing, so nothing is logged or stored.
    if (decision.change == drafts::DraftChange::Keep)
        return;
    if (decision.logged)
        drafts::log_edit(m_shell.paths(), m_shell.clock().now(), contact.label(), made, decision.draft);
    bool stored = false;
    {
        const account::Store::Access records = m_state.store().access();
        // Only a known recipient stores the edit; for anyone else it can only be logged.
        if (account::Record *record = m_recipients.known_of(contact, records)) {
            if (decision.change == drafts::DraftChange::Set)
                record->set_draft(decision.draft);
            else
                record->remove("draft");
            stored = true;
        }
    }
    // Saved after the lock is released; save_or_log reports a failed write instead of throwing out
    // of the handler.
    if (stored)
        m_shell.save_or_log([this] { account::save_store(m_shell.paths(), m_state.store()); });
    // The list and the controls are refreshed even when nothing was stored.
    m_recipients.fill_who();
    m_shell.refresh_ui();
}

void DraftController::open_contact(const sources::Contact &contact)
{
    account::FieldNames names;
    // A contact with no username and a key such as "id123" is linked by the dialog id "123";
    // otherwise the record gets an empty id and only the username counts.
    const bool by_id = contact.username.isEmpty() && contact.key.startsWith(u"id");
    account::Record link_to(by_id ? contact.key.mid(2) : QString(), names);
    link_to.set_username(contact.username);
    link_to.set_kind(contact.kind);
    const QString link = account::tg_link(link_to);
    // An empty link means neither a username nor an id was usable.
    if (link.isEmpty()) {
        m_shell.boxes().information(&m_shell.root(), u"Нет ссылки"_s,
                                    u"У «%1» нет ни username, ни id — открыть нечего."_s.arg(contact.label()));
        return;
    }
    m_shell.desktop().open_link(link);
}

} // namespace marlinde::gui
