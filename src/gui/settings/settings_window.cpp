/*
 * Builds the modal settings dialog on a three-column grid. Each field from settings::fields gets a
 * row with its label, an entry and, for secret fields, a "показать" checkbox in column 2; a gender
 * radio row, a muted help label and a button row follow. Entries are kept in m_entries under the
 * field name: form() reads them and show_form writes them. The buttons only emit signals, and what
 * they do is left to the controller. The dialog deletes itself after it is closed.
 */
#include "gui/settings/settings_window.h"

#include "gui/shell/visuals.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

constexpr int MARGIN = 16;
constexpr int ENTRY_CHARS = 40;
// This is the grid's vertical spacing between rows. add_help also uses half of it to work out the
// help label's own margins.
constexpr int ROW_GAP = 8;     // 4 px above and below each row
constexpr int ENTRY_GAP = 8;   // on each side of an entry
constexpr int RADIO_GAP = 16;
constexpr int HELP_GAP = 10;   // above and below the help text
constexpr int BUTTON_GAP = 8;
// Column 0 holds the labels, column 1 the entries, and column 2 the show checkboxes. Only column 1
// stretches.
constexpr int ENTRY_COLUMN = 1;

// Masked entries show a bullet per character whatever the style would draw.
const QString MASK_STYLE = u"QLineEdit { lineedit-password-character: 8226; }"_s;

// A fixed help text shown under the gender row. Its line breaks are kept as written.
const QString HELP = u"Пауза меньше 15 секунд заметно повышает шанс словить FLOOD_WAIT.\n"
                     u"Для аккаунта без истории массовых рассылок разумный потолок — 20–30 в день.\n"
                     u"\n"
                     u"Ключ OpenRouter нужен только для определения типов контактов.\n"
                     u"google/gemini-2.5-flash-lite — $0.10 за миллион токенов и лучший\n"
                     u"результат из проверенных. «Чем вы занимаетесь» модель использует,\n"
                     u"чтобы отличить подрядчика от заказчика — без этого она путается.\n"
                     u"Названия своей компании нужны, чтобы своих же сотрудников она\n"
                     u"не записывала в клиенты: «Brenvik, brenvik.com».\n"
                     u"\n"
                     u"Имя и «кто вы» складываются в представление для тех, с кем\n"
                     u"давно и формально не общались: «Меня Ведан зовут, я организатор\n"
                     u"Velmorfest и гендиректор Brenvik»."_s;

} // namespace

SettingsWindow::SettingsWindow(const settings::Form &initial, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"settings_window"_s);
    // close() deletes the dialog later, so the controller's QPointer to it becomes null then.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"Настройки"_s);
    // While the dialog is open, it blocks input to every other window of the application.
    setWindowModality(Qt::ApplicationModal);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    grid->setHorizontalSpacing(ENTRY_GAP);
    grid->setVerticalSpacing(ROW_GAP);
    grid->setColumnStretch(ENTRY_COLUMN, 1);
    // Not resizable: the window keeps the size its contents ask for.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    // Each add_ method places its row at grid->rowCount(), so the rows appear in the order of
    // these calls. show_form has to come last because it needs the entries and both radio buttons
    // to exist.
    add_fields();
    add_gender();
    add_help();
    add_buttons();
    show_form(initial);
}

void SettingsWindow::add_fields()
{
    // layout() is the QGridLayout made in the constructor with this dialog as its parent.
    auto *grid = static_cast<QGridLayout *>(layout());
    for (const settings::Field &field : settings::fields()) {
        const QString key = field.name();
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(field.label, this), row, 0);
        auto *entry = new QLineEdit(this);
        entry->setObjectName(u"settings_"_s + key);
        entry->setMinimumWidth(chars_wide(entry, ENTRY_CHARS));
        grid->addWidget(entry, row, ENTRY_COLUMN);
        // The field name is the key that form() and show_form use, and the same key is used for
        // the checkbox in m_shown.
        m_entries.insert(key, entry);
        if (!field.secret)
            continue;
        // The stylesheet only sets the mask character, and the Password echo mode then hides the
        // text until the checkbox is ticked.
        entry->setStyleSheet(MASK_STYLE);
        entry->setEchoMode(QLineEdit::Password);
        auto *show = new QCheckBox(u"показать"_s, this);
        show->setObjectName(u"show_"_s + key);
        grid->addWidget(show, row, 2);
        m_shown.insert(key, show);
        // The key is captured by value, so each checkbox toggles only its own entry.
        connect(show, &QCheckBox::toggled, this, [this, key] { toggle_secret(key); });
    }
}

void SettingsWindow::add_gender()
{
    auto *grid = static_cast<QGridLayout *>(layout());
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(u"Пишу о себе"_s, this), row, 0);
    auto *choices = new QHBoxLayout;
    choices->setSpacing(RADIO_GAP);
    // Both radio buttons share this dialog as parent, so Qt's auto-exclusivity lets only one of
    // them be checked.
    m_male = new QRadioButton(u"пропустил, буду рад"_s, this);
    m_male->setObjectName(u"gender_male"_s);
    m_female = new QRadioButton(u"пропустила, буду рада"_s, this);
    m_female->setObjectName(u"gender_female"_s);
    choices->addWidget(m_male);
    choices->addWidget(m_female);
    choices->addStretch(1);
    // The radio buttons span columns 1 and 2, under both the entries and the checkboxes.
    grid->addLayout(choices, row, ENTRY_COLUMN, 1, 2);
}

void SettingsWindow::add_help()
{
    auto *grid = static_cast<QGridLayout *>(layout());
    auto *help = new QLabel(HELP, this);
    help->setObjectName(u"settings_help"_s);
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The grid already adds half of ROW_GAP (4) above and below the label, so the label adds 10 −
    // 4 = 6 px on each side to reach about 10 px in all.
    help->setContentsMargins(0, HELP_GAP - ROW_GAP / 2, 0, HELP_GAP - ROW_GAP / 2);
    paint_muted(help);
    // The help spans all three columns, from the labels to the checkboxes.
    grid->addWidget(help, grid->rowCount(), 0, 1, 3);
}

void SettingsWindow::add_buttons()
{
    auto *grid = static_cast<QGridLayout *>(layout());
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    // With auto-default off, no button becomes the dialog's default, so Return in an entry does
    // not press Save or any other button. Each button's clicked is connected straight to the
    // dialog signal passed in.
    const auto add = [&](const QString &name, const QString &text, void (SettingsWindow::*clicked)()) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, clicked);
        row->addWidget(button);
    };
    add(u"settings_save"_s, u"Сохранить"_s, &SettingsWindow::save_clicked);
    row->addSpacing(BUTTON_GAP);
    add(u"settings_instructions"_s, u"Показать инструкцию"_s, &SettingsWindow::instructions_clicked);
    row->addSpacing(BUTTON_GAP);
    add(u"settings_updates"_s, u"Проверить обновления"_s, &SettingsWindow::update_check_clicked);
    add(u"settings_folder"_s, u"Открыть папку с файлами"_s, &SettingsWindow::open_folder_clicked);
    row->addSpacing(BUTTON_GAP);
    add(u"settings_reset"_s, u"Сбросить «уже обработано»"_s, &SettingsWindow::reset_clicked);
    row->addSpacing(BUTTON_GAP);
    // The stretch after the last button keeps the row packed to the left.
    row->addStretch(1);
    grid->addLayout(row, grid->rowCount(), 0, 1, 3);
}

settings::Form SettingsWindow::form() const
{
    settings::Form form;
    // Every entry's text goes into the form under its field name, including secret fields that are
    // still masked.
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        form.texts.insert(it.key(), it.value()->text());
    // Anything other than a checked female button counts as MALE. show_form always checks one of
    // the two buttons.
    form.gender = m_female->isChecked() ? settings::FEMALE : settings::MALE;
    return form;
}

void SettingsWindow::show_form(const settings::Form &form)
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // A key missing from the form gives an empty text, so that entry is cleared.
        it.value()->setText(form.texts.value(it.key()));
        it.value()->setCursorPosition(0); // a long text shows its beginning
    }
    (form.gender == settings::FEMALE ? m_female : m_male)->setChecked(true);
}

void SettingsWindow::toggle_secret(const QString &key)
{
    QLineEdit *entry = m_entries.value(key);
    const QCheckBox *show = m_shown.value(key);
    // A key without a checkbox, such as a non-secret field, or an unknown key changes nothing.
    if (entry && show)
        entry->setEchoMode(show->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

} // namespace marlinde::gui
