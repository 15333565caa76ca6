// The "Рассылка" page: the numbered steps and what they hold.
#include "gui/app.h"

#include "gui/flow_layout.h"
#include "gui/main_window.h"
#include "gui/recipient_list.h"
#include "gui/variants_editor.h"
#include "gui/visuals.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

// Labels of all steps share one width, so the fields line up.
QLabel *field_label(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    // Sets the minimum width to the width of thirteen zeros in the label's own font. A shorter
    // label then takes the same width as the others, and a longer one grows past it.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString(13, u'0')));
    return label;
}


// Gives the width of chars zeros in the widget's font. The minimum widths below use it so they
// scale with the font instead of being fixed in pixels.
int chars_wide(const QWidget *widget, int chars)
{
    return widget->fontMetrics().horizontalAdvance(QString(chars, u'0'));
}

} // namespace

// Builds steps 1 to 3 and the list pages, then registers the key shortcut.
void App::_build()
{
    _build_source();
    _build_text();
    _build_run();
    _build_list_pages();
    // Command+Return on macOS, Control+Return elsewhere: Qt maps Ctrl to Command there.
    for (const QKeyCombination keys : {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(keys), &m_root);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &App::_on_return);
    }
}

void App::_build_run()
{
    // Step 3 is placed as Pinned, unlike the Scrolled step 1 and the Weighted step 2.
    QWidget *step = m_root.add_step(3, u"Проверить и разослать"_s, MainWindow::StepPlace::Pinned);
    // Two groups that share a line when there is room and stack in a narrow window.
    auto *line = new FlowLayout(step, 16, 8);
    auto *batch_group = new QWidget(step);
    auto *row = new QHBoxLayout(batch_group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new QLabel(u"По сколько за раз"_s, batch_group));
    m_batch = new QSpinBox(batch_group);
    m_batch->setObjectName(u"batch_size"_s);
    m_batch->setRange(1, 500);
    // A missing or non-positive stored batch size falls back to 10. A stored value above 500 is
    // clamped to 500 by the spin box range.
    const int stored = m_cfg.integer("batch_size").value_or(0);
    m_batch->setValue(stored > 0 ? stored : 10);
    m_batch->setMinimumWidth(chars_wide(m_batch, 6));
    row->addWidget(m_batch);
    row->addSpacing(16);
    row->addWidget(hint_label(batch_group, u"Пробный прогон только показывает тексты: к Telegram не обращается\n"
                        u"и никого не помечает.\n"
                        u"\n"
                        u"Программа ничего не отправляет — она кладёт черновик в поле ввода,\n"
                        u"отправляете вы руками."_s, u"ⓘ  что произойдёт"_s));
    line->addWidget(batch_group);

    auto *buttons_group = new QWidget(step);
    auto *buttons = new QHBoxLayout(buttons_group);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    m_preview = new QPushButton(u"Пробный прогон"_s, buttons_group);
    m_preview->setObjectName(u"dry_run"_s);
    m_preview->setMinimumWidth(chars_wide(m_preview, 15));
    connect(m_preview, &QPushButton::clicked, this, &App::on_preview);
    buttons->addWidget(m_preview);
#if defined(Q_OS_MACOS)
    const QString keys = u"⌘⏎"_s;
#else
    const QString keys = u"Ctrl+⏎"_s;
#endif
    // The key hint on the button follows the platform, to match the shortcut registered in _build.
    m_create = new QPushButton(u"Создать черновики "_s + keys, buttons_group);
    m_create->setObjectName(u"create_drafts"_s);
    m_create->setMinimumWidth(chars_wide(m_create, 21));
    connect(m_create, &QPushButton::clicked, this, &App::on_create);
    buttons->addWidget(m_create);
    m_stop = new QPushButton(u"Стоп"_s, buttons_group);
    m_stop->setObjectName(u"stop_run"_s);
    m_stop->setMinimumWidth(chars_wide(m_stop, 6));
    // Stop starts disabled. Nothing in this file enables it again.
    m_stop->setEnabled(false);
    connect(m_stop, &QPushButton::clicked, this, &App::on_stop);
    buttons->addWidget(m_stop);
    line->addWidget(buttons_group);
    line->setAlignment(buttons_group, Qt::AlignRight);
}

void App::_build_source()
{
    // Step 1 holds the source choice, the sheet row and the segment row (only one of the two is
    // visible), and the recipient list below them.
    QWidget *step = m_root.add_step(1, u"Кому пишем"_s, MainWindow::StepPlace::Scrolled);
    auto *column = new QGridLayout(step);
    column->setContentsMargins(0, 0, 0, 0);

    auto *modes = new QHBoxLayout;
    modes->setSpacing(24);
    m_sheet_mode = new QRadioButton(u"Google-таблица"_s, step);
    m_sheet_mode->setObjectName(u"source_sheet"_s);
    // Sheet mode is checked before the toggled handlers are connected, so building the page does
    // not call on_source_changed.
    m_sheet_mode->setChecked(true);
    m_segment_mode = new QRadioButton(u"Сегмент контактов"_s, step);
    m_segment_mode->setObjectName(u"source_segment"_s);
    for (QRadioButton *mode : {m_sheet_mode, m_segment_mode}) {
        connect(mode, &QRadioButton::toggled, this, [this](bool on) {
            // Switching modes fires toggled on both radio buttons. Acting only on the one turned
            // on makes each switch call on_source_changed once.
            if (on)
                on_source_changed();
        });
        modes->addWidget(mode);
    }
    modes->addStretch(1);
    column->addLayout(modes, 0, 0);
    column->setVerticalSpacing(8);

    m_sheet_row = new QWidget(step);
    m_sheet_row->setObjectName(u"sheet_row"_s);
    auto *row = new QGridLayout(m_sheet_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setHorizontalSpacing(8);
    row->addWidget(field_label(m_sheet_row, u"Ссылка"_s), 0, 0);
    // The URL field starts with the google_file value from the settings.
    m_sheet_url = new QLineEdit(m_cfg.text("google_file"), m_sheet_row);
    m_sheet_url->setObjectName(u"sheet_url"_s);
    row->addWidget(m_sheet_url, 0, 1);
    m_read_sheet = new QPushButton(u"Прочитать"_s, m_sheet_row);
    m_read_sheet->setObjectName(u"read_sheet"_s);
    m_read_sheet->setMinimumWidth(chars_wide(m_read_sheet, 16));
    connect(m_read_sheet, &QPushButton::clicked, this, &App::on_read_sheet);
    // Pressing Enter in the URL field reads the sheet, the same as the button.
    connect(m_sheet_url, &QLineEdit::returnPressed, this, &App::on_read_sheet);
    row->addWidget(m_read_sheet, 0, 2);

    row->addWidget(field_label(m_sheet_row, u"Кто пишет"_s), 1, 0);
    m_group_box = new QComboBox(m_sheet_row);
    m_group_box->setObjectName(u"sheet_groups"_s);
    // activated is emitted only when the user picks an entry. Filling the box or setting its index
    // in code does not reload the source.
    connect(m_group_box, &QComboBox::activated, this, &App::on_source_changed);
    row->addWidget(m_group_box, 1, 1, 1, 2);
    row->addWidget(hint_label(m_sheet_row, u"Таблица читается заново при каждом нажатии — на диск ничего не сохраняется."_s),
                   2, 0, 1, 3);
    row->setColumnStretch(1, 1);
    column->addWidget(m_sheet_row, 1, 0);

    m_segment_row = new QWidget(step);
    m_segment_row->setObjectName(u"segment_row"_s);
    auto *segment = new QGridLayout(m_segment_row);
    segment->setContentsMargins(0, 0, 0, 0);
    segment->setHorizontalSpacing(8);
    segment->addWidget(field_label(m_segment_row, u"Сегмент"_s), 0, 0);
    m_segment_box = new QComboBox(m_segment_row);
    m_segment_box->setObjectName(u"segments"_s);
    // The choice is saved before the segment is loaded, so last_segment already names it by then.
    connect(m_segment_box, &QComboBox::activated, this, [this] {
        remember_selection();
        on_pick_segment();
    });
    segment->addWidget(m_segment_box, 0, 1);
    segment->addWidget(hint_label(m_segment_row, u"Кому писать — по типу контакта с вкладки «Контакты».\n"
                            u"Типы проставляются там же кнопкой «Определить типы (ИИ)» и правятся вручную."_s),
                       1, 0, 1, 2);
    segment->setColumnStretch(1, 1);
    // The segment row starts hidden because sheet mode is the default.
    m_segment_row->hide();
    column->addWidget(m_segment_row, 2, 0);

    m_who = new RecipientList(step);
    // The recipient list stays hidden until fill_who finds a current source.
    m_who->hide();
    connect(m_who, &RecipientList::cell_clicked, this, &App::on_who_click);
    connect(m_who, &RecipientList::pick_all_clicked, this, &App::pick_all);
    connect(m_who, &RecipientList::reset_done_clicked, this, &App::on_reset_done);
    column->addWidget(m_who, 3, 0);
}

void App::on_source_changed()
{
    // Counts depend on the source, so the cache is cleared before anything else. The segment box
    // is refilled only in segment mode.
    invalidate_counts();
    if (source_mode() == u"segment")
        _fill_segments();
    remember_selection();
    fill_who();
    refresh_ui();
    // The entry the box shows is the segment meant: it loads as if chosen, but asks for no login.
    _autoload_segment();
}

void App::_build_text()
{
    QWidget *step = m_root.add_step(2, u"Что пишем"_s, MainWindow::StepPlace::Weighted);
    auto *column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The editor writes to the same log as the window, through a callback into log.
    m_editor = new VariantsEditor(m_cfg, m_paths, m_boxes,
                                  [this](const QString &text, LogLevel level) { log(text, level); }, step);
    m_editor->setObjectName(u"variants_editor"_s);
    connect(m_editor, &VariantsEditor::changed, this, &App::refresh_ui);

    // The layout is created without a parent. addLayout below attaches it to the column.
    auto *top = new FlowLayout(nullptr, 24, 8);
    m_template_mode = new QRadioButton(u"Свой текст"_s, step);
    m_template_mode->setObjectName(u"text_template"_s);
    // As in step 1, the default is set before the handlers are connected. The toggled handler here
    // only runs refresh_ui.
    m_template_mode->setChecked(true);
    m_column_mode = new QRadioButton(u"Текст из колонки таблицы"_s, step);
    m_column_mode->setObjectName(u"text_column"_s);
    for (QRadioButton *mode : {m_template_mode, m_column_mode}) {
        connect(mode, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                refresh_ui();
        });
        top->addWidget(mode);
    }
    top->addWidget(m_editor->personalize_box());
    // The hint is created with empty text, and its Tip child is kept in m_text_tip. findChild
    // returns null if hint_label made no Tip.
    QLabel *how = hint_label(step, QString());
    m_text_tip = how->findChild<Tip *>();
    top->addWidget(how);
    top->setAlignment(how, Qt::AlignRight);
    column->addLayout(top);
    // Stretch factor 1 gives the editor the spare height of the step.
    column->addWidget(m_editor, 1);
}

QString App::text_mode() const
{
    // Reports "column" only when the column mode is checked, and "template" otherwise.
    return m_column_mode->isChecked() ? u"column"_s : u"template"_s;
}

// Takes a snapshot of the four stored values, updates them, and writes the settings file only if
// at least one of them changed. Repeated clicks on the same choice therefore cause no writes.
void App::remember_selection()
{
    const QString before_source = m_cfg.text("last_source");
    const QString before_group = m_cfg.text("last_group");
    const QString before_segment = m_cfg.text("last_segment");
    const std::optional<int> before_batch = m_cfg.integer("batch_size");
    m_cfg.set_integer("batch_size", std::max(1, m_batch->value()));
    m_cfg.set_text("last_source", source_mode());
    // With no segment selected, the earlier last_segment is kept.
    if (const std::optional<QString> segment = selected_segment())
        m_cfg.set_text("last_segment", *segment);
    // Entry 0 of the group box stands for the whole sheet, so titles are offset by one: index 2
    // stores m_group_titles[1] and index 0 stores an empty text. Index -1, from an empty box, or
    // an index past the titles leaves last_group as it was.
    const int chosen = m_group_box->currentIndex();
    if (chosen > 0 && chosen - 1 < m_group_titles.size())
        m_cfg.set_text("last_group", m_group_titles.at(chosen - 1));
    else if (chosen == 0)
        m_cfg.set_text("last_group", QString());
    if (m_cfg.text("last_source") != before_source || m_cfg.text("last_group") != before_group
        || m_cfg.text("last_segment") != before_segment || m_cfg.integer("batch_size") != before_batch)
        config::save(m_paths, m_cfg);
}

} // namespace marlinde::gui
