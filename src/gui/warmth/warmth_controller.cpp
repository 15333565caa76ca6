/*
 * Wires each warmth button found on the table pages to one handler. The handler checks the store
 * and the login, asks the user, and starts a task on the shell's worker. The task runs
 * measure_warmth with the shared client and store and the list of pending ids, saving the store at
 * each progress report and at the end. It then posts records_changed to the window thread.
 */
#include "gui/warmth/warmth_controller.h"

#include "core/account/flood_guard.h"
#include "core/account/store.h"
#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/warmth/measure.h"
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

WarmthController::WarmthController(Shell &shell, WindowState &state, TablesController &tables, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_state(state)
{
    // Only pages that have a warmth button are wired.
    for (const tables::TableKind kind : tables::TABLE_KINDS)
        if (QPushButton *warmth = tables.page(kind).warmth_button())
            connect(warmth, &QPushButton::clicked, this, &WarmthController::on_measure_warmth);
}

void WarmthController::on_measure_warmth()
{
    // Nothing runs before the store is read or while require_login fails.
    if (!m_state.store_loaded() || !require_login(m_shell, m_state))
        return;
    // The access taken here lasts only for this statement, while pending collects the ids.
    const QStringList ids = warmth::pending(m_state.store().access().records());
    MessageBoxes &boxes = m_shell.boxes();
    if (ids.isEmpty()) {
        boxes.information(&m_shell.root(), u"Уже измерено"_s,
                          u"По всем контактам из сегментов «ит и digital» и «клиент»\nтеплота уже посчитана."_s);
        return;
    }
    if (!boxes.question(&m_shell.root(), u"Измерить теплоту"_s,
                        u"Прочитаю переписку у %1 человек и посчитаю, насколько плотно\n"
                        u"и неформально вы общались. Модель не участвует — это только\n"
                        u"чтение диалогов.\n\n"
                        u"Займёт несколько минут. Начинаем?"_s.arg(ids.size())))
        return;
    m_shell.log(u"Измеряю теплоту: %1 чат(ов)..."_s.arg(ids.size()), LogLevel::Muted);
    // The client and store are captured as shared pointers, and the ids and paths as copies, so
    // the task does not reach back into the window state for them.
    m_shell.start_task(true, [this, client = m_state.client(), store = m_state.shared_store(), ids,
                              paths = m_shell.paths()](const Poster &post) {
        measure_warmth(post, client, store, ids, paths);
        // records_changed is posted even when measure_warmth returned early after a failed save.
        post.later([this] { m_state.records_changed(); });
    });
}

void measure_warmth(const Poster &post, const std::shared_ptr<account::Client> &client,
                    const std::shared_ptr<account::Store> &store, const QStringList &ids, const Paths &paths)
{
    // Each flood wait the guard sees is logged as a warning with its seconds.
    account::FloodGuard guard(post.sleeper(),
                              [&post](int seconds) { post.log(account::flood_wait_line(seconds), LogLevel::Warn); });
    const auto save = [&] { account::save_store(paths, *store); };
    warmth::Outcome outcome;
    try {
        // The stop check is polled by measure; each progress report logs done out of the full id
        // count and saves. A FileError from any save ends the run with an error and no summary
        // line.
        outcome = warmth::measure(*client, *store, ids, guard,
                                  {[&post] { return post.stop_requested(); },
                                   [&](int done) {
                                       post.log(u"  измерено: %1 из %2"_s.arg(done).arg(ids.size()), LogLevel::Muted);
                                       save();
                                   }});
        save();
    } catch (const files::FileError &failure) {
        post.error(describe_failure(failure));
        return;
    }
    // The failed count is appended only when above zero: done 5 and failed 2 give "Теплота
    // измерена у 5 человек, не прочиталось 2."
    const QString failed = outcome.failed > 0 ? u", не прочиталось %1"_s.arg(outcome.failed) : QString();
    post.log(u"Теплота измерена у %1 человек%2."_s.arg(outcome.done).arg(failed), LogLevel::Ok);
    // A non-empty message from the guard about why it stopped is logged as a warning after the
    // summary.
    if (const QString stopped = guard.stopped(); !stopped.isEmpty())
        post.log(stopped, LogLevel::Warn);
}

} // namespace marlinde::gui
