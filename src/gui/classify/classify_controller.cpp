/*
 * Wires the language-model type buttons of the people and groups pages and runs a classification
 * of one record kind on the worker. on_classify checks on the GUI thread that the store is loaded,
 * the account is logged in and an OpenRouter key exists, then collects the untyped ids and the
 * examples under store access and asks for confirmation. The task captures the client and the
 * store as shared pointers and hands run_on_worker the ids and settings. run_on_worker gives
 * classify_contacts callbacks for stopping, logging, progress, saving the store and announcing
 * changed records.
 */
#include "gui/classify/classify_controller.h"

#include "core/account/store.h"
#include "core/common/config.h"
#include "core/common/settings_file.h"
#include "gui/account/login_controller.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "gui/shell/window_state.h"
#include "gui/tables/dialog_page.h"
#include "gui/tables/tables_controller.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

ClassifyController::ClassifyController(Shell &shell, config::SettingsFile &settings, WindowState &state,
                                       TablesController &tables, classify::Ask ask, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_settings(settings)
    , m_state(state)
    , m_ask(std::move(ask))
{
    // Only these two pages are wired; a page without a classify button is skipped, and tables is
    // not kept after construction.
    const std::pair<tables::TableKind, QString> pages[] = {{tables::TableKind::People, account::PERSON},
                                                           {tables::TableKind::Groups, account::GROUP}};
    for (const auto &[page, kind] : pages)
        if (QPushButton *classify = tables.page(page).classify_button())
            connect(classify, &QPushButton::clicked, this, [this, kind] { on_classify(kind); });
}

void ClassifyController::on_classify(const QString &kind)
{
    if (!m_state.store_loaded() || !require_login(m_shell, m_state))
        return;
    MessageBoxes &boxes = m_shell.boxes();
    const config::Settings &settings = m_settings.settings();
    const QString key = config::openrouter_key(settings, m_shell.paths());
    if (key.isEmpty()) {
        boxes.information(&m_shell.root(), u"Нужен ключ"_s, u"Вставьте ключ OpenRouter в «Настройках»."_s);
        return;
    }
    classify::Todo todo;
    // The examples field starts empty and is filled below under store access.
    classify::RunSettings run{key, config::openrouter_model(settings), m_settings.get(config::OPENROUTER_ABOUT),
                              m_settings.get(config::OPENROUTER_COMPANY), {}};
    {
        const account::Store::Access records = m_state.store().access();
        todo = classify::todo_of(m_state.contacts_list(), kind);
        // Examples are always taken from person records, whatever kind is being classified.
        run.examples = classify::manual_examples(m_state.contacts_list(), account::PERSON);
    }
    if (todo.ids.isEmpty()) {
        boxes.information(&m_shell.root(), u"Всё разобрано"_s, classify::all_done_text(todo.nothing_to_read));
        return;
    }
    if (!boxes.question(&m_shell.root(), u"Определение типов"_s,
                        classify::confirmation_text(int(todo.ids.size()), run.model)))
        return;
    m_shell.start_task(true, [this, client = m_state.client(), store = m_state.shared_store(), ids = todo.ids,
                              run](const Poster &post) { run_on_worker(post, client, store, ids, run); });
}

void ClassifyController::run_on_worker(const Poster &post, const std::shared_ptr<account::Client> &client,
                                       const std::shared_ptr<account::Store> &store, const QStringList &ids,
                                       const classify::RunSettings &settings)
{
    const Paths paths = m_shell.paths();
    // Paths are copied before the run since the save callback uses them; the callbacks hold post
    // and store by reference, valid only while classify_contacts runs, and records_changed is
    // handed to post.later instead of being called from the worker.
    classify::classify_contacts(
        *client, *store, ids, m_ask, settings, post.sleeper(),
        {[&post] { return post.stop_requested(); },
         [&post](const QString &text, LogLevel level) { post.log(text, level); },
         [&post](int total, int done, const QString &text) { post.progress(total, done, text); },
         [&] { account::save_store(paths, *store); },
         [this, &post] { post.later([this] { m_state.records_changed(); }); }});
}

} // namespace marlinde::gui
