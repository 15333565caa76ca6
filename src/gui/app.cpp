#include "gui/app.h"

#include "core/account/session.h"
#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/common/version.h"
#include "core/compose/templates.h"
#include "gui/desktop.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/recipient_list.h"
#include "gui/variants_editor.h"
#include "gui/visuals.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QFileInfo>
#include <QScreen>
#include <QSignalBlocker>
#include <QThread>

#include <chrono>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {
constexpr int DRAIN_INTERVAL_MS = 50;
// How long closing waits for the worker: for the disconnection, then for tasks to end.
constexpr int CLOSE_WAIT_MS = 3000;
} // namespace

App::App(MainWindow &root, Dependencies dependencies)
    : m_root(root)
    , m_paths(std::move(dependencies.paths))
    , m_clock(dependencies.clock)
    , m_boxes(dependencies.boxes)
    , m_client_factory(std::move(dependencies.client_factory))
    , m_sleeper(dependencies.sleeper)
    , m_native_desktop(dependencies.desktop ? nullptr : std::make_unique<NativeDesktop>())
    , m_desktop(dependencies.desktop ? *dependencies.desktop : *m_native_desktop)
    , m_progress(m_paths, m_clock)
{
    m_drain_timer.setSingleShot(true);
    m_drain_timer.setInterval(DRAIN_INTERVAL_MS);
    connect(&m_drain_timer, &QTimer::timeout, this, &App::drain);
    connect(&m_root, &MainWindow::close_requested, this, &App::on_close);
    connect(&m_root, &MainWindow::login_clicked, this, &App::on_login);
    start_up();
}

App::~App()
{
    // Tasks use the fields below: let them see the shutdown and end before those go.
    m_backend.shutdown();
    m_backend.wait_for_done(CLOSE_WAIT_MS);
}

void App::start_up()
{
    ensure_dirs(m_paths);
    m_migrated = migrate_from_legacy(m_paths);
    compose::ensure_default(m_paths);
    QString settings_aside;
    try {
        m_cfg = config::load(m_paths);
    } catch (const Error &failure) {
        // The defaults would be saved over the file at the latest on close: keep it apart first.
        settings_aside = files::set_aside(m_paths.credentials_path(), m_clock.now());
        m_boxes.error(&m_root, failure.message());
        m_cfg = config::defaults();
    }
    const QStringList excluded = m_cfg.texts("excluded");
    m_excluded = QSet<QString>(excluded.begin(), excluded.end());
    config::migrate_legacy_session(m_paths);

    m_root.setWindowTitle(u"Черновики приглашений в Telegram "_s + app_version());
    const QSize screen = m_root.screen() ? m_root.screen()->availableGeometry().size() : QSize(1280, 800);
    m_root.resize(fits(QSize(980, 980), screen));
    m_root.setMinimumSize(fits(QSize(880, 560), screen));
    read_store_at_start();
    _build();

    arm_drain();
    m_editor->load_messages();
    restore_selection();
    refresh_ui();

    for (const QString &item : std::as_const(m_migrated))
        log(u"Перенёс из прежней папки: "_s + item, LogLevel::Ok);
    if (!settings_aside.isEmpty())
        log(u"credentials.json не читается — он сохранён как "_s + settings_aside
                + u", программа начала с настроек по умолчанию."_s,
            LogLevel::Warn);
    log_model_key();
    if (account::has_identity(m_cfg, m_client_factory) && QFileInfo::exists(m_paths.session_file()))
        start_silent_reconnect();
}

void App::log_model_key()
{
    if (!m_cfg.text("openrouter_key").trimmed().isEmpty())
        log(u"Ключ OpenRouter: свой, из «Настроек»."_s, LogLevel::Muted);
    else if (!config::bundled_key(m_paths).isEmpty())
        log(u"Ключ OpenRouter: вшит в программу, вводить свой не нужно."_s, LogLevel::Muted);
    else
        log(u"Ключа OpenRouter нет — разбор контактов и доводка текста работать не будут. "
            u"Ключ вводится в «Настройках»."_s,
            LogLevel::Warn);
}

void App::post(WindowEvent event)
{
    std::lock_guard lock(m_queue_mutex);
    m_queue.push_back(std::move(event));
}

void App::arm_drain()
{
    m_drain_timer.start();
}

void App::drain()
{
    for (;;) {
        std::optional<WindowEvent> event;
        {
            std::lock_guard lock(m_queue_mutex);
            if (m_queue.empty())
                break;
            event = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // One failing event must not stop the others.
        try {
            handle(*event);
        } catch (const std::exception &failure) {
            log(describe_failure(failure), LogLevel::Err);
        }
    }
    arm_drain();
}

void App::handle(const WindowEvent &event)
{
    std::visit(
        [this](const auto &e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, events::Log>) {
                log(e.text, e.level);
            } else if constexpr (std::is_same_v<E, events::Status>) {
                handle_status(e);
            } else if constexpr (std::is_same_v<E, events::Progress>) {
                m_root.set_progress(e.total, e.done);
                m_root.set_progress_text(e.text);
            } else if constexpr (std::is_same_v<E, events::Busy>) {
                set_busy(e.value);
            } else if constexpr (std::is_same_v<E, events::Dialog>) {
                handle_dialog(e);
            } else if constexpr (std::is_same_v<E, events::Error>) {
                m_boxes.error(&m_root, e.text);
            } else if constexpr (std::is_same_v<E, events::SheetGroups>) {
                m_sheet_groups = e.groups;
                invalidate_counts();
                _fill_groups();
                fill_who();
            } else if constexpr (std::is_same_v<E, events::StatusLine>) {
                invalidate_counts();
                fill_who();
                refresh_ui();
            } else if constexpr (std::is_same_v<E, events::Contacts>) {
                fill_all_tables();
                if (source_mode() == u"segment")
                    _fill_segments();
                invalidate_counts();
                fill_who();
                refresh_ui();
            } else if constexpr (std::is_same_v<E, events::StoreDownloaded>) {
                install_store(e.store, e.shown);
            } else if constexpr (std::is_same_v<E, events::SegmentLoaded>) {
                m_segment_contacts = e.contacts;
                m_segment_label = e.segment;
            } else if constexpr (std::is_same_v<E, events::QuitForUpdate>) {
                save_texts_and_selection();
                m_stop_flag = true;
                shut_down_and_destroy();
            }
        },
        event);
}

void App::handle_status(const events::Status &status)
{
    if (!status.sender_fields.empty()) {
        for (const auto &[key, value] : status.sender_fields)
            m_cfg.set_text(key, value);
        config::save(m_paths, m_cfg);
    }
    m_client = status.logged_in ? status.client : nullptr;
    if (status.logged_in) {
        m_root.set_account_text(u"Telegram: "_s + status.text);
        m_root.set_status_text({});
    } else {
        m_root.set_account_text(u"Telegram: вход не выполнен"_s);
        m_root.set_status_text(status.text);
    }
    refresh_ui();
    if (status.logged_in)
        _autoload_segment();
}

void App::handle_dialog(const events::Dialog &dialog)
{
    std::optional<QString> answer;
    // The asking thread waits for the answer on every path, also when the dialog fails.
    try {
        answer = m_boxes.ask_text(&m_root, u"Вход в Telegram"_s, dialog.label, dialog.secret);
    } catch (...) {
        answer.reset();
    }
    dialog.answer->set_value(answer);
}

QString App::ask_dialog(const QString &label, bool secret)
{
    Q_ASSERT(QThread::currentThread() != thread());
    auto answer = std::make_shared<std::promise<std::optional<QString>>>();
    std::future<std::optional<QString>> reply = answer->get_future();
    post(events::Dialog{label, secret, answer});
    // Wake now and then, so a shutdown does not leave this thread waiting forever.
    while (reply.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (m_backend.is_shut_down())
            throw TaskCancelled();
    }
    return reply.get().value_or(QString());
}

void App::log(const QString &text, LogLevel level)
{
    m_root.append_log(text, level);
    const QByteArray record = log_record(m_clock.now(), text, level);
    if (record.isEmpty())
        return;
    try {
        files::append(m_paths.log_path(), record);
    } catch (const files::FileError &) {
        // The panel still shows the line.
    }
}

void App::set_busy(bool value, bool stoppable)
{
    if (value) {
        ++m_busy_count;
        if (stoppable)
            m_stoppable = true;
    } else {
        m_busy_count = std::max(0, m_busy_count - 1);
        if (m_busy_count == 0)
            m_stoppable = false;
    }
    m_root.set_progress_bar_visible(busy());
    if (!busy())
        m_root.set_progress_text({});
    refresh_ui();
}

void App::refresh_ui()
{
    m_root.set_login_button(logged_in() ? u"Выйти"_s : u"Войти"_s, !busy());
    const bool sheet = source_mode() == u"sheet";
    m_sheet_row->setVisible(sheet);
    m_segment_row->setVisible(!sheet);
    (sheet ? m_sheet_row : m_segment_row)->setEnabled(!busy());
    refresh_table_buttons();

    // Step 1: who is left of whom.
    const runs::Counts &counts = _counts();
    if (!counts.recipients) {
        m_who->hide();
        m_root.mark_step(1, false, {});
    } else {
        m_root.mark_step(1, counts.left > 0, u"%1: осталось %2 из %3"_s.arg(counts.label).arg(counts.left).arg(counts.total));
    }

    // Step 2: each person's own text exists only in the spreadsheet.
    m_column_mode->setEnabled(sheet && !busy());
    if (!sheet && m_column_mode->isChecked()) {
        const QSignalBlocker quiet(m_template_mode);
        m_template_mode->setChecked(true);
    }
    const bool column = text_mode() == u"column";
    m_editor->set_column_mode(column);
    m_editor->set_busy(busy());
    const QStringList variants = column ? QStringList() : m_editor->editor_variants();
    if (column) {
        m_text_tip->set_text(u"Для каждого человека берётся его собственный текст из колонки\n"
                             u"таблицы. Строки с пустой колонкой будут пропущены."_s);
        m_root.mark_step(2, true, u"текст из таблицы"_s);
    } else {
        m_text_tip->set_text(u"Рассылается текст выбранной вкладки, остальные просто хранятся.\n"
                             u"Имя подставляется вместо {NAME}.\n"
                             u"\n"
                             u"Чтобы сообщения не были одинаковыми, пишите варианты прямо\n"
                             u"в тексте: {Мы тут проводим|Проводим} — программа выберет\n"
                             u"один случайно."_s);
        if (variants.isEmpty())
            m_root.mark_step(2, false, u"текст пустой"_s);
        else
            m_root.mark_step(2, true, u"вариантов: %1"_s.arg(variants.size()));
    }
    m_editor->_update_text_status();

    // Step 3.
    const bool has_source = counts.recipients.has_value();
    const bool ready = has_source && counts.total > 0 && (column || !variants.isEmpty());
    m_preview->setEnabled(ready && !busy());
    m_create->setEnabled(ready && logged_in() && !busy());
    m_stop->setEnabled(busy() && m_stoppable);
    QString summary;
    if (!logged_in())
        summary = u"нужен вход в Telegram"_s;
    else if (!has_source)
        summary = u"выберите, кому пишем"_s;
    else if (counts.total == 0)
        summary = u"в источнике никого нет"_s;
    else if (!ready)
        summary = u"напишите текст"_s;
    else
        summary = u"сегодня создано %1 из %2"_s.arg(m_progress.today_count()).arg(config::daily_limit(m_cfg));
    m_root.mark_step(3, false, summary);
}

void App::start_task(bool stoppable, std::function<void()> task)
{
    set_busy(true, stoppable);
    if (stoppable)
        m_stop_flag = false;
    m_backend.submit([this, task = std::move(task)] {
        struct PostBusyOff
        {
            App &app;
            ~PostBusyOff() { app.post(events::Busy{false}); }
        } busy_off{*this};
        try {
            task();
        } catch (const TaskCancelled &) {
            throw;
        } catch (const std::exception &failure) {
            post(events::Error{describe_failure(failure)});
        }
    });
}

void App::on_close()
{
    save_texts_and_selection();
    if (busy()
        && !m_boxes.question(&m_root, u"Идёт работа"_s, u"Сейчас выполняется прогон. Всё равно закрыть?"_s))
        return;
    m_drain_timer.stop();
    m_stop_flag = true;
    if (m_client) {
        // A clean disconnection is polite to Telegram, but the close never waits long for it.
        m_backend.submit([client = m_client] { _safe_disconnect(*client); }).wait(CLOSE_WAIT_MS);
    }
    shut_down_and_destroy();
}

void App::save_texts_and_selection()
{
    // Leaving must not lose typed text; a file that can't be written is told, not fatal.
    try {
        m_editor->save_messages(true);
        remember_selection();
    } catch (const files::FileError &failure) {
        log(failure.message(), LogLevel::Err);
    }
}

void App::shut_down_and_destroy()
{
    m_backend.shutdown();
    m_root.destroy_window();
}

int run(const Paths &paths, account::ClientFactory client_factory)
{
    SystemClock clock;
    NativeMessageBoxes boxes;
    MainWindow window;
    App app(window, App::Dependencies{paths, clock, boxes, std::move(client_factory)});
    window.show();
    return QApplication::exec();
}

} // namespace marlinde::gui
