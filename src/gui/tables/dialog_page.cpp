/*
 * Builds one tab's list of dialogs (people, groups or channels): a button bar, a filter line with
 * a summary, a hint and a read-only table backed by DialogModel. The page only shows tables built
 * elsewhere, through show_table and show_loading. It reports user actions as signals (filter
 * changes, header clicks by column key, pick-box clicks, double-click opens, menu requests) and
 * leaves the handling to whoever connects them. An event filter on the table viewport refits
 * column widths on resize and takes over mouse presses, remembering which button's release to
 * swallow. Free helpers build and run the type menu and turn the picked action into a TypeChoice.
 */
#include "gui/tables/dialog_page.h"

#include "gui/shell/visuals.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

// Spacing between buttons and between the filter box and the summary.
constexpr int GAP = 8;

// The prefix starts the object name of every widget on the page, such as "people_table".
QString prefix_of(tables::TableKind kind)
{
    switch (kind) {
    case tables::TableKind::People: return u"people"_s;
    case tables::TableKind::Groups: return u"groups"_s;
    case tables::TableKind::Channels: return u"channels"_s;
    }
    return {};
}

QString hint_of(tables::TableKind kind)
{
    switch (kind) {
    case tables::TableKind::People:
        return u"Двойной клик открывает чат в Telegram, правая кнопка — сменить тип вручную. "
               u"Тип определяется по переписке и описанию профиля;\n"
               u"уже разобранные повторно не отправляются. Удалённые, заблокированные и пустые чаты в список "
               u"не попадают."_s;
    case tables::TableKind::Groups:
        return u"Для групп оценивается, уместно ли там объявление: тематика и неформальность общения.\n"
               u"Двойной клик открывает чат, правая кнопка — сменить оценку вручную."_s;
    case tables::TableKind::Channels:
        return u"Подписки и вещательные каналы. Они не участвуют в разборе типов и в рассылке — "
               u"список нужен, чтобы видеть, что в аккаунте есть."_s;
    }
    return {};
}

const QString WARMTH_TIP = u"Читает переписку и считает, насколько плотно и неформально\n"
                           u"вы общались. По этому список адресатов сортируется: кому\n"
                           u"приглашение уместнее, тот выше. Модель не участвует —\n"
                           u"только чтение диалогов, денег не стоит."_s;

// The physical Control key: on macOS Qt reports it as Meta (and Command as Control).
bool control_held(Qt::KeyboardModifiers modifiers)
{
#ifdef Q_OS_MACOS
    return modifiers.testFlag(Qt::MetaModifier);
#else
    return modifiers.testFlag(Qt::ControlModifier);
#endif
}

// Object names that mark the two fixed menu actions; type_choice compares against them.
const QString REMOVE_TYPE_ACTION = u"remove_type"_s;
const QString OPEN_CHAT_ACTION = u"open_chat"_s;

} // namespace

void DialogModel::set_table(const tables::Table &table)
{
    // A full reset makes attached views drop their rows, selection included, before the new table
    // shows.
    beginResetModel();
    m_table = table;
    endResetModel();
}

// Only one column carries tooltips; the callback receives the row and produces the text.
void DialogModel::set_tip(int column, std::function<QString(int row)> tip)
{
    m_tip_column = column;
    m_tip = std::move(tip);
}

int DialogModel::rowCount(const QModelIndex &parent) const
{
    // The model is flat: any valid parent has no rows or columns.
    return parent.isValid() ? 0 : int(m_table.rows.size());
}

int DialogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table.headers.size());
}

QVariant DialogModel::data(const QModelIndex &index, int role) const
{
    // Rows past the table give no data.
    if (!index.isValid() || index.row() >= m_table.rows.size())
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    // A tooltip is asked for only when a callback is set and the cell is in the tip column.
    if (role == Qt::ToolTipRole && m_tip && index.column() == m_tip_column)
        return m_tip(index.row());
    if (role != Qt::DisplayRole)
        return {};
    // Only display text comes from the table; every other role is empty.
    return m_table.cell(index.row(), index.column());
}

QVariant DialogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return left_header(m_table.headers, section, orientation, role);
}

DialogPage::DialogPage(tables::TableKind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_prefix(prefix_of(kind))
{
    setObjectName(m_prefix + u"_list"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_buttons());
    column->addSpacing(10);
    column->addWidget(build_filter_line());
    column->addSpacing(4);

    QLabel *how = hint_label(this, hint_of(kind));
    how->setObjectName(m_prefix + u"_hint"_s);
    column->addWidget(how, 0, Qt::AlignLeft);
    column->addSpacing(10);

    // build_table creates m_table, so it must run before the table is added to the column.
    build_table();
    column->addWidget(m_table, 1);
}

QWidget *DialogPage::build_buttons()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(GAP);
    auto button = [this, bar, row](const QString &text, const QString &name) {
        auto *b = new QPushButton(text, bar);
        b->setObjectName(m_prefix + u'_' + name);
        row->addWidget(b);
        return b;
    };
    m_download = button(u"Обновить из Telegram"_s, u"download"_s);
    // Channels get only the download and export buttons, with no classify, warmth or stop.
    if (m_kind != tables::TableKind::Channels) {
        m_classify = button(u"Определить типы (ИИ)"_s, u"classify"_s);
        m_warmth = button(u"Измерить теплоту"_s, u"warmth"_s);
        new Tip(m_warmth, WARMTH_TIP);
        m_stop = button(u"Стоп"_s, u"stop"_s);
        m_stop->setMinimumWidth(chars_wide(m_stop, 8));
        // Stop starts disabled.
        m_stop->setEnabled(false);
    }
    row->addStretch(1);
    m_export = button(u"Выгрузить в CSV"_s, u"export"_s);
    return bar;
}

QWidget *DialogPage::build_filter_line()
{
    auto *line = new QWidget(this);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Channels have no filter box, and filter() then reports SHOW_ALL.
    if (m_kind != tables::TableKind::Channels) {
        auto *label = new QLabel(u"Показывать"_s, line);
        label->setObjectName(m_prefix + u"_filter_label"_s);
        row->addWidget(label);
        row->addSpacing(6);
        m_filter = new QComboBox(line);
        m_filter->setObjectName(m_prefix + u"_filter"_s);
        m_filter->setEditable(false);
        m_filter->addItems(tables::filter_entries(m_kind));
        m_filter->setMinimumContentsLength(16);
        m_filter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // The combo's text change is forwarded directly as the page's filter_changed signal.
        connect(m_filter, &QComboBox::currentTextChanged, this, &DialogPage::filter_changed);
        row->addWidget(m_filter);
        row->addSpacing(GAP);
    }
    m_summary = new QLabel(line);
    m_summary->setObjectName(m_prefix + u"_summary"_s);
    paint_muted(m_summary);
    row->addWidget(m_summary, 1);
    return line;
}

void DialogPage::build_table()
{
    m_model = new DialogModel(this);
    m_table = new QTableView(this);
    m_table->setObjectName(m_prefix + u"_table"_s);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    // Thousands of rows: a fixed row height spares measuring each one.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->hide();

    QHeaderView *header = m_table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    const tables::Sort start;
    // An empty table with the default sort fills the headers before any data arrives.
    m_model->set_table(tables::fill_table(m_kind, nullptr, {}, start, tables::SHOW_ALL, {}));
    fit_columns();
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        // value() gives an empty Column past the end, so an unknown section emits nothing; the
        // pick column is not reported either.
        const QString key = tables::columns(m_kind).value(section).key;
        if (!key.isEmpty() && key != tables::PICK)
            Q_EMIT header_clicked(key);
    });
    // Mouse and resize events reach the viewport, not the view itself, so the filter sits there.
    m_table->viewport()->installEventFilter(this);
}

QString DialogPage::filter() const
{
    return m_filter ? m_filter->currentText() : tables::SHOW_ALL;
}

QString DialogPage::summary() const
{
    return m_summary->text();
}

void DialogPage::set_title_tip(std::function<QString(int row)> tip)
{
    const QList<tables::Column> &columns = tables::columns(m_kind);
    // Looks up the column keyed "title".
    const auto title = std::find_if(columns.begin(), columns.end(),
                                    [](const tables::Column &column) { return column.key == u"title"; });
    // Without a "title" column, the index equals the column count, which no cell has, so no
    // tooltip ever shows.
    m_model->set_tip(int(title - columns.begin()), std::move(tip));
}

void DialogPage::show_table(const tables::Table &table)
{
    m_model->set_table(table);
    m_summary->setText(table.summary);
}

void DialogPage::show_loading()
{
    // An empty table shows while the saved list is read.
    m_model->set_table({});
    m_summary->setText(u"читаю сохранённый список…"_s);
}

bool DialogPage::eventFilter(QObject *watched, QEvent *event)
{
    // Events for other objects go to the base handler unchanged.
    if (watched != m_table->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        // After refitting, the resize still reaches the view.
        fit_columns();
        break;
    case QEvent::MouseButtonPress:
        return on_press(static_cast<QMouseEvent *>(event), false);
    case QEvent::MouseButtonDblClick:
        return on_press(static_cast<QMouseEvent *>(event), true);
    case QEvent::MouseButtonRelease: {
        const auto *release = static_cast<QMouseEvent *>(event);
        // Only the release of the button whose press was taken is swallowed, and then the mark is
        // cleared, so a later release passes normally.
        if (m_swallowed != Qt::NoButton && release->button() == m_swallowed) {
            m_swallowed = Qt::NoButton;
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool DialogPage::on_press(QMouseEvent *event, bool double_click)
{
    // Each press starts with nothing marked to swallow.
    m_swallowed = Qt::NoButton;
    const QModelIndex index = m_table->indexAt(event->position().toPoint());
    const Qt::MouseButton button = event->button();
    // Past the last row or the last column there is no record: nothing happens, and the table
    // must not clear its selection either.
    if (!index.isValid()) {
        m_swallowed = button;
        return true;
    }
    const int row = index.row();
    // A right click or a Control-click selects the row, then asks for the menu at the pointer's
    // screen position.
    if (button == Qt::RightButton || (button == Qt::LeftButton && control_held(event->modifiers()))) {
        m_swallowed = button;
        m_table->selectRow(row);
        Q_EMIT menu_requested(row, event->globalPosition().toPoint());
        return true;
    }
    // Middle and other buttons are left to the view.
    if (button != Qt::LeftButton)
        return false;
    if (tables::columns(m_kind).value(index.column()).key == tables::PICK) {
        // A quick second click on the box is a second flip, not an "open".
        m_swallowed = button;
        Q_EMIT pick_clicked(row);
        return true;
    }
    // A double click on any cell but the pick box asks to open the dialog.
    if (double_click) {
        m_swallowed = button;
        m_table->selectRow(row);
        Q_EMIT open_requested(row);
        return true;
    }
    // A plain left click on a cell falls through, so the view selects the row itself.
    return false;
}

// Default widths per table kind, indexed by the kind's numeric value; keys missing from a kind's
// map get 120.
int column_width(tables::TableKind kind, const QString &key)
{
    static const std::array<QHash<QString, int>, 3> widths = {
        QHash<QString, int>{{u"pick"_s, 34}, {u"title"_s, 180}, {u"username"_s, 120}, {u"kind"_s, 150},
                            {u"company"_s, 150}, {u"role"_s, 120}, {u"extra"_s, 130}, {u"about"_s, 190},
                            {u"why"_s, 200}},
        QHash<QString, int>{{u"pick"_s, 34}, {u"title"_s, 240}, {u"username"_s, 140}, {u"kind"_s, 140},
                            {u"extra"_s, 190}, {u"about"_s, 260}, {u"why"_s, 220}},
        QHash<QString, int>{{u"pick"_s, 34}, {u"title"_s, 320}, {u"username"_s, 180}, {u"about"_s, 320},
                            {u"date"_s, 120}},
    };
    return widths[std::size_t(kind)].value(key, 120);
}

// Columns keep their own widths; the room beyond their sum goes to the stretching ones (all
// but pick and kind), in proportion to their widths.
void DialogPage::fit_columns()
{
    const QList<tables::Column> &columns = tables::columns(m_kind);
    int total = 0;
    int stretching = 0;
    for (const tables::Column &column : columns) {
        total += column_width(m_kind, column.key);
        if (column.key != tables::PICK && column.key != u"kind"_s)
            stretching += column_width(m_kind, column.key);
    }
    // extra is the viewport width beyond the sum of default widths, never below zero. With only
    // title 180 and username 120 stretching and a 300 px surplus, title gets 360 and username 240.
    const int extra = stretching > 0 ? std::max(0, m_table->viewport()->width() - total) : 0;
    int given = 0;
    int last_stretching = -1;
    QHeaderView *header = m_table->horizontalHeader();
    for (int c = 0; c < columns.size(); ++c) {
        const tables::Column &column = columns[c];
        int width = column_width(m_kind, column.key);
        if (column.key != tables::PICK && column.key != u"kind"_s) {
            // The product goes through 64 bits to avoid int overflow. With extra 301, title gets
            // 301*180/300 = 180 and username 301*120/300 = 120, so 1 px is left over.
            const int share = int(qint64(extra) * column_width(m_kind, column.key) / stretching);
            width += share;
            given += share;
            last_stretching = c;
        }
        // pick and kind keep their default widths.
        header->resizeSection(c, width);
    }
    // What integer division left over goes to the last stretching column.
    if (last_stretching >= 0 && given < extra)
        header->resizeSection(last_stretching, header->sectionSize(last_stretching) + extra - given);
}

QMenu *build_type_menu(const tables::TypeMenu &menu, QWidget *parent)
{
    auto *out = new QMenu(parent);
    out->setObjectName(u"type_menu"_s);
    out->setTearOffEnabled(false);
    // "&" in a title would otherwise be read as a shortcut mark.
    QString title = menu.title;
    QAction *head = out->addAction(title.replace(u'&', u"&&"_s));
    head->setObjectName(u"type_menu_title"_s);
    head->setEnabled(false);
    out->addSeparator();
    // One action per value; entries.value(i) gives an empty label when entries is shorter than
    // values.
    for (qsizetype i = 0; i < menu.values.size(); ++i) {
        QAction *entry = out->addAction(menu.entries.value(i));
        // The type value rides in the action's data, where type_choice reads it back.
        entry->setData(menu.values[i]);
    }
    out->addSeparator();
    out->addAction(tables::REMOVE_TYPE)->setObjectName(REMOVE_TYPE_ACTION);
    out->addAction(tables::OPEN_CHAT)->setObjectName(OPEN_CHAT_ACTION);
    return out;
}

TypeChoice type_choice(const QAction *action)
{
    // QMenu::exec returns null when the menu is dismissed, which gives a default TypeChoice.
    if (!action)
        return {};
    if (action->objectName() == REMOVE_TYPE_ACTION)
        return {TypeChoice::Action::RemoveType, {}};
    if (action->objectName() == OPEN_CHAT_ACTION)
        return {TypeChoice::Action::OpenChat, {}};
    // The disabled title and the separators carry no data, so they fall through to a default
    // TypeChoice.
    if (const QString value = action->data().toString(); !value.isEmpty())
        return {TypeChoice::Action::SetType, value};
    return {};
}

TypeChoice exec_type_menu(const tables::TypeMenu &menu, const QPoint &global, QWidget *parent)
{
    // The unique_ptr deletes the menu right after exec returns, instead of leaving it to the
    // parent.
    const std::unique_ptr<QMenu> shown(build_type_menu(menu, parent));
    return type_choice(shown->exec(global));
}

} // namespace marlinde::gui
