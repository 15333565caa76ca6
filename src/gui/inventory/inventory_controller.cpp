/*
 * Builds the drafts-check page inside the shell's "drafts_page" widget and runs the check.
 * on_check clears the model and starts a worker task that calls read_drafts_inventory. That
 * function reads the laid-drafts record, asks drafts::read_inventory about each chat, and hands
 * every row back through post.later to add_row on the window thread. m_reading is set before the
 * task starts and is cleared by a posted scope guard when the task body ends, so refresh can tell
 * reading from idle. The table shows the model through a proxy that the combo box filters on
 * FATE_ROLE.
 */
#include "gui/inventory/inventory_controller.h"

#include "core/account/flood_guard.h"
#include "core/drafts/laid_drafts.h"
#include "gui/account/login_controller.h"
#include "gui/inventory/inventory_model.h"
#include "gui/shell/desktop.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "gui/shell/visuals.h"
#include "gui/shell/window_state.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

// The combo box's first entry. Choosing it clears the proxy's filter instead of matching a fate
// name.
const QString ALL = u"Все"_s;

} // namespace

InventoryController::InventoryController(Shell &shell, WindowState &state, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_state(state)
{
    // The page is looked up by object name under the shell's root, and the column layout is
    // installed on it directly.
    build(m_shell.root().findChild<QWidget *>(u"drafts_page"_s));
}

void InventoryController::build(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 12, 0, 0);

    auto *row = new QHBoxLayout;
    m_check = new QPushButton(u"Проверить черновики"_s, page);
    m_check->setObjectName(u"check_drafts"_s);
    connect(m_check, &QPushButton::clicked, this, &InventoryController::on_check);
    row->addWidget(m_check);
    m_stop = new QPushButton(u"Стоп"_s, page);
    m_stop->setObjectName(u"stop_inventory"_s);
    // Stop goes straight to the shell, which runs the task; refresh decides when the button is
    // enabled.
    connect(m_stop, &QPushButton::clicked, &m_shell, &Shell::on_stop);
    row->addWidget(m_stop);
    row->addSpacing(16);
    row->addWidget(field_label(page, u"Показать"_s));
    m_filter = new QComboBox(page);
    m_filter->setObjectName(u"inventory_filter"_s);
    // Entries are ALL followed by the fate names in drafts::FATES order. apply_filter matches by
    // this text, so each entry must equal what the model returns under FATE_ROLE.
    m_filter->addItem(ALL);
    for (const drafts::Fate fate : drafts::FATES)
        m_filter->addItem(drafts::fate_name(fate));
    connect(m_filter, &QComboBox::currentIndexChanged, this, &InventoryController::apply_filter);
    row->addWidget(m_filter);
    row->addStretch(1);
    m_export = new QPushButton(u"Выгрузить в CSV"_s, page);
    m_export->setObjectName(u"export_inventory"_s);
    connect(m_export, &QPushButton::clicked, this, &InventoryController::on_export);
    row->addWidget(m_export);
    column->addLayout(row);
    column->addSpacing(8);

    QLabel *how = hint_label(page, u"Что стало с черновиками, которые положила программа: лежат ли нетронутыми, "
                                   u"правили ли вы их, отправили или удалили.\nЧитаю только чаты — в Telegram "
                                   u"ничего не меняется. Двойной щелчок по строке открывает чат."_s);
    how->setObjectName(u"inventory_hint"_s);
    column->addWidget(how, 0, Qt::AlignLeft);
    m_counts = new QLabel(page);
    m_counts->setObjectName(u"inventory_counts"_s);
    column->addWidget(m_counts);
    column->addSpacing(6);

    // The proxy filters on column 0 but through FATE_ROLE, which the model answers with the fate's
    // name, so the recipient label shown in that column is not what gets matched.
    m_model = new InventoryModel(this);
    m_shown = new QSortFilterProxyModel(this);
    m_shown->setSourceModel(m_model);
    m_shown->setFilterRole(InventoryModel::FATE_ROLE);
    m_shown->setFilterKeyColumn(0);
    m_table = new QTableView(page);
    m_table->setObjectName(u"inventory_table"_s);
    m_table->setModel(m_shown);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *header = m_table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The recipient column takes the spare width, while the fate and date columns fit their
    // contents.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    connect(m_table, &QTableView::doubleClicked, this, &InventoryController::open_chat);
    column->addWidget(m_table, 1);
    // The model is empty and m_reading is false here, so this shows the idle prompt.
    show_counts();
}

void InventoryController::on_check()
{
    // Does nothing while another task runs or when require_login returns false.
    if (m_shell.busy() || !require_login(m_shell, m_state))
        return;
    // Clearing first keeps rows from an earlier check from mixing with the new ones.
    m_model->clear();
    show_counts();
    // Set on the window thread before the task starts, so refresh during the task enables Stop and
    // disables Export.
    m_reading = true;
    // The init-captures copy the client handle and the paths into the task, while the clock is
    // held by reference and must outlive it.
    m_shell.start_task(true, [this, client = m_state.client(), paths = m_shell.paths(),
                              &clock = m_shell.clock()](const Poster &post) {
        // Also when the reading fails: the page must not stay "reading".
        const auto finished = qScopeGuard([this, &post] {
            // The guard's body runs however the lambda ends, including by an exception. post.later
            // moves the reset and the recount back to the window thread.
            post.later([this] {
                m_reading = false;
                show_counts();
            });
        });
        // Each row is captured by value into the posted call, so add_row and the model are only
        // touched from the window thread.
        read_drafts_inventory(post, *client, paths, clock, [this, &post](const drafts::InventoryRow &row) {
            post.later([this, row] { add_row(row); });
        });
    });
}

// Returns early, with only a log line, when the record holds no drafts. Otherwise it reads until
// every draft is checked or should_stop reports that post.stop_requested is set, then logs a
// one-line summary.
void read_drafts_inventory(const Poster &post, account::Client &client, const Paths &paths, const Clock &clock,
                           const std::function<void(const drafts::InventoryRow &)> &on_row)
{
    const drafts::LaidDrafts record(paths, clock);
    // A non-empty set_aside_to path is logged as a warning with native separators. The check still
    // goes on with whatever all() returns.
    if (const QString aside = record.set_aside_to(); !aside.isEmpty())
        post.log(u"Список положенных программой черновиков не читался — он сохранён как %1."_s.arg(
                     QDir::toNativeSeparators(aside)),
                 LogLevel::Warn);
    const QList<drafts::LaidDraft> laid = record.all();
    if (laid.isEmpty()) {
        post.log(u"Программа ещё не клала черновиков — проверять нечего."_s, LogLevel::Warn);
        return;
    }
    post.log(u"Проверяю черновики: %1 чат(ов)..."_s.arg(laid.size()), LogLevel::Muted);
    // The guard sleeps through the worker's sleeper and logs each flood wait, given in seconds.
    account::FloodGuard guard(post.sleeper(),
                              [&post](int seconds) { post.log(account::flood_wait_line(seconds), LogLevel::Warn); });
    // total is fixed before reading, and done counts the rows delivered so far. After the third of
    // ten drafts, the progress reads 3 of 10.
    const int total = int(laid.size());
    int done = 0;
    const QList<drafts::InventoryRow> rows = drafts::read_inventory(
        client, laid, guard, post.sleeper(),
        {.should_stop = [&post] { return post.stop_requested(); },
         .on_row = [&](const drafts::InventoryRow &row) {
             ++done;
             post.progress(total, done, u"Проверено %1 из %2"_s.arg(done).arg(total));
             on_row(row);
         }});
    const QStringList parts = drafts::fate_count_texts(rows, false);
    // Fewer rows than laid drafts means the reading stopped early. For example, 10 laid drafts and
    // 4 rows give "stopped at 4 of 10".
    const QString head = rows.size() < laid.size() ? u"Проверка остановлена на %1 из %2"_s.arg(rows.size()).arg(total)
                                                   : u"Черновики проверены"_s;
    // The fate counts follow a dash, separated by commas, and are left out when there are none.
    // The line always ends with a period.
    post.log(head + (parts.isEmpty() ? QString() : u" — "_s + parts.join(u", "_s)) + u'.', LogLevel::Ok);
    // Any text from the flood guard is logged as a warning after the summary.
    if (const QString stopped = guard.stopped(); !stopped.isEmpty())
        post.log(stopped, LogLevel::Warn);
}

void InventoryController::add_row(const drafts::InventoryRow &row)
{
    // Runs once per posted row, and the counts are recomputed after each one.
    m_model->append(row);
    show_counts();
}

void InventoryController::apply_filter()
{
    const QString chosen = m_filter->currentText();
    // The fate name is escaped and anchored at both ends, so only an exact match passes, even if
    // one name is a prefix of another. An empty expression shows every row.
    m_shown->setFilterRegularExpression(
        chosen == ALL ? QRegularExpression() : QRegularExpression(u'^' + QRegularExpression::escape(chosen) + u'$'));
}

void InventoryController::show_counts()
{
    const QList<drafts::InventoryRow> &rows = m_model->rows();
    // With no rows the text depends on m_reading. Otherwise it shows the total followed by the
    // per-fate counts, separated by dots.
    if (rows.isEmpty()) {
        m_counts->setText(m_reading ? u"Читаю чаты..."_s : u"Нажмите «Проверить черновики»."_s);
        return;
    }
    m_counts->setText(u"Всего %1   ·   "_s.arg(rows.size()) + drafts::fate_count_texts(rows, true).join(u"   ·   "_s));
}

void InventoryController::on_export()
{
    // An empty model shows an information box and writes nothing.
    if (m_model->rows().isEmpty()) {
        m_shell.boxes().information(&m_shell.root(), u"Пусто"_s, u"Сначала нажмите «Проверить черновики»."_s);
        return;
    }
    // The CSV holds every row in the model, whatever the filter currently hides.
    m_shell.export_file(u"drafts.csv"_s, drafts::inventory_csv(m_model->rows()));
}

void InventoryController::open_chat(const QModelIndex &index)
{
    // The index comes from the filtered view, so it must be mapped to the model's row before
    // indexing rows(). An index that does not map is ignored.
    const QModelIndex source = m_shown->mapToSource(index);
    if (!source.isValid())
        return;
    m_shell.desktop().open_link(drafts::laid_chat_link(m_model->rows()[source.row()].laid));
}

void InventoryController::refresh()
{
    const bool busy = m_shell.busy();
    // Check is enabled whenever the shell is idle. Stop is enabled only while this page's reading
    // is the busy task and the shell reports it can be stopped. Export is disabled during reading.
    m_check->setEnabled(!busy);
    m_stop->setEnabled(busy && m_reading && m_shell.stoppable());
    m_export->setEnabled(!m_reading);
}

} // namespace marlinde::gui
