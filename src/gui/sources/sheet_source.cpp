/*
 * Offers recipients read from a spreadsheet link. on_read_sheet saves the link, then downloads and
 * parses the sheet in a background task through read_sheet, which sends the sheet's report to the
 * log. The parsed groups come back to show_groups, which stores them and rebuilds the group
 * chooser. The chooser's entry 0 stands for the whole sheet, and entry i for m_group_titles[i-1],
 * which fill_groups orders by size; recipients() and remember() both rely on that offset. If the
 * stored link is changed elsewhere, the new value is copied into the field.
 */
#include "gui/sources/sheet_source.h"

#include "core/common/errors.h"
#include "core/common/settings_file.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "gui/shell/visuals.h"
#include "services/sheet_download.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

SheetSource::SheetSource(Shell &shell, config::SettingsFile &settings, QWidget *parent_row, QObject *parent)
    : RecipientSource({u"sheet"_s, u"Google-таблица"_s, u"source_sheet"_s, runs::SourceMode::Sheet}, parent)
    , m_shell(shell)
    , m_settings(settings)
    , m_row(new QWidget(parent_row))
{
    m_row->setObjectName(u"sheet_row"_s);
    auto *row = new QGridLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setHorizontalSpacing(8);
    row->addWidget(field_label(m_row, u"Ссылка"_s), 0, 0);
    // The field opens with the link stored in settings.
    m_sheet_url = new QLineEdit(m_settings.get(config::GOOGLE_FILE), m_row);
    m_sheet_url->setObjectName(u"sheet_url"_s);
    row->addWidget(m_sheet_url, 0, 1);
    m_read_sheet = new QPushButton(u"Прочитать"_s, m_row);
    m_read_sheet->setObjectName(u"read_sheet"_s);
    m_read_sheet->setMinimumWidth(chars_wide(m_read_sheet, 16));
    connect(m_read_sheet, &QPushButton::clicked, this, &SheetSource::on_read_sheet);
    connect(m_sheet_url, &QLineEdit::returnPressed, this, &SheetSource::on_read_sheet);
    row->addWidget(m_read_sheet, 0, 2);

    row->addWidget(field_label(m_row, u"Кто пишет"_s), 1, 0);
    m_group_box = new QComboBox(m_row);
    m_group_box->setObjectName(u"sheet_groups"_s);
    // Picking a group saves it and tells listeners; the sheet is not read again.
    connect(m_group_box, &QComboBox::activated, this, [this] {
        m_shell.save_or_log([this] { m_settings.update([this](config::Settings &settings) { remember(settings); }); });
        Q_EMIT recipients_changed();
    });
    row->addWidget(m_group_box, 1, 1, 1, 2);
    row->addWidget(hint_label(m_row, u"Таблица читается заново при каждом нажатии — на диск ничего не сохраняется."_s),
                   2, 0, 1, 3);
    row->setColumnStretch(1, 1);

    // Only a change of the link key updates the field, and only when the value differs from the
    // trimmed text; saving the link that was just read therefore leaves the field alone.
    connect(&m_settings, &config::SettingsFile::changed, this, [this](const QString &key) {
        if (key == QLatin1StringView(config::GOOGLE_FILE.name) && m_sheet_url->text().trimmed() != m_settings.get(config::GOOGLE_FILE))
            m_sheet_url->setText(m_settings.get(config::GOOGLE_FILE));
    });
}

void SheetSource::on_read_sheet()
{
    const QString url = m_sheet_url->text().trimmed();
    // An empty link shows a message box, and no task starts.
    if (url.isEmpty()) {
        m_shell.boxes().information(&m_shell.root(), u"Нет ссылки"_s, u"Вставьте ссылку на Google-таблицу."_s);
        return;
    }
    // The link is saved before reading, so it stays stored even if the read fails.
    m_shell.save_or_log([&] { m_settings.set(config::GOOGLE_FILE, url); });
    m_shell.log(u"Читаю таблицу..."_s, LogLevel::Muted);
    // The column map is taken from settings now and captured by value, so the task never reads
    // settings itself.
    m_shell.start_task(false, [this, url, columns = config::columns(m_settings.settings())](const Poster &post) {
        // When the read fails, nothing is posted, and the groups from the previous read stay.
        if (std::optional<sources::ContactGroups> groups = read_sheet(post, url, columns))
            post.later([this, groups = std::move(*groups)]() mutable { show_groups(std::move(groups)); });
    });
}

std::optional<sources::ContactGroups> read_sheet(const Poster &post, const QString &url,
                                                 const QMap<QString, int> &columns)
{
    sources::SheetContacts sheet;
    // A SheetError shows its own message; any other std::exception is passed through
    // describe_failure. Either way no groups are returned.
    try {
        sheet = services::from_sheet(url, columns);
    } catch (const sources::SheetError &failure) {
        post.error(failure.message());
        return std::nullopt;
    } catch (const std::exception &failure) {
        post.error(describe_failure(failure));
        return std::nullopt;
    }
    // The report is logged only after a successful download.
    for (const LogLine &line : sources::read_report(sheet))
        post.log(line.text, line.level);
    return std::move(sheet.groups);
}

void SheetSource::show_groups(sources::ContactGroups groups)
{
    m_sheet_groups = std::move(groups);
    fill_groups();
    Q_EMIT recipients_changed();
}

void SheetSource::fill_groups()
{
    // Largest groups first; equal sizes keep the order of the sheet.
    std::vector<std::pair<QString, qsizetype>> sizes;
    // The total for the "all" entry counts every contact in every group.
    qsizetype everyone = 0;
    for (const auto &[title, contacts] : std::as_const(m_sheet_groups)) {
        sizes.emplace_back(title, contacts.size());
        everyone += contacts.size();
    }
    // Sorted by descending size, keeping ties in sheet order: sizes A 3, B 5, C 3 become B, A, C.
    std::stable_sort(sizes.begin(), sizes.end(), [](const auto &a, const auto &b) { return a.second > b.second; });

    // Mutes the box's own signals while it is cleared and refilled; show_groups emits
    // recipients_changed once afterwards.
    const QSignalBlocker quiet(m_group_box);
    m_group_box->clear();
    m_group_titles.clear();
    m_group_box->addItem(u"ВСЕ — %1 чел."_s.arg(everyone));
    for (const auto &[title, count] : sizes) {
        m_group_titles << title;
        m_group_box->addItem(u"%1 — %2 чел."_s.arg(title).arg(count));
    }
    const qsizetype stored = m_group_titles.indexOf(m_settings.get(config::LAST_GROUP));
    // A stored title at index 1 of m_group_titles selects box index 2. A missing or empty stored
    // title selects entry 0, the whole sheet.
    m_group_box->setCurrentIndex(stored >= 0 ? int(stored) + 1 : 0);
}

std::optional<Recipients> SheetSource::recipients() const
{
    // Nothing before the first successful read, or when the sheet gave no groups.
    if (m_sheet_groups.isEmpty())
        return std::nullopt;
    // Finds a group by title, taking the first match; an unknown title gives an empty list.
    const auto group = [this](const QString &title) {
        for (const auto &[name, members] : m_sheet_groups)
            if (name == title)
                return members;
        return QList<sources::Contact>();
    };
    const int chosen = m_group_box->currentIndex();
    Recipients out;
    // Index 0, -1 or anything out of range means the whole sheet, joined in chooser order (largest
    // group first), not in sheet order.
    if (chosen <= 0 || chosen - 1 >= m_group_titles.size()) {
        for (const QString &title : m_group_titles)
            out.contacts += group(title);
        out.label = u"вся таблица"_s;
    } else {
        const QString &title = m_group_titles.at(chosen - 1);
        out.contacts = group(title);
        out.label = u"таблица · "_s + title;
    }
    return out;
}

void SheetSource::refresh(bool busy)
{
    m_row->setEnabled(!busy);
}

void SheetSource::remember(config::Settings &settings) const
{
    const int chosen = m_group_box->currentIndex();
    // A group stores its title, and entry 0 stores an empty string, which fill_groups maps back to
    // entry 0; index -1 leaves the setting as it was.
    if (chosen > 0 && chosen - 1 < m_group_titles.size())
        settings.set(config::LAST_GROUP, m_group_titles.at(chosen - 1));
    else if (chosen == 0)
        settings.set(config::LAST_GROUP, QString());
}

} // namespace marlinde::gui
