// The spreadsheet source in the window: reading the sheet and choosing a group.
#include "gui/app.h"

#include "core/common/errors.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "services/sheet_download.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

void App::on_read_sheet()
{
    // The trimmed link is saved to the config before reading, so it is kept even when the read
    // fails.
    const QString url = m_sheet_url->text().trimmed();
    if (url.isEmpty()) {
        m_boxes.information(&m_root, u"Нет ссылки"_s, u"Вставьте ссылку на Google-таблицу."_s);
        return;
    }
    m_cfg.set_text("google_file", url);
    config::save(m_paths, m_cfg);
    log(u"Читаю таблицу..."_s, LogLevel::Muted);
    // The column map is read here and copied into the task, so the worker never reads m_cfg.
    start_task(false, [this, url, columns = config::columns(m_cfg)] { _read_sheet(url, columns); });
}

void App::_read_sheet(const QString &url, const QMap<QString, int> &columns)
{
    sources::SheetContacts sheet;
    try {
        sheet = services::from_sheet(url, columns);
    } catch (const sources::SheetError &failure) {
        post(events::Error{failure.message()});
        return;
    } catch (const std::exception &failure) {
        post(events::Error{describe_failure(failure)});
        return;
    }
    for (const LogLine &line : sources::read_report(sheet))
        post(events::Log{line.text, line.level});
    // The groups are moved out, as the local sheet is not used afterwards.
    post(events::SheetGroups{std::move(sheet.groups)});
}

void App::_fill_groups()
{
    // Largest groups first; equal sizes keep the order of the sheet.
    std::vector<std::pair<QString, qsizetype>> sizes;
    qsizetype everyone = 0;
    for (const auto &[title, contacts] : std::as_const(m_sheet_groups)) {
        sizes.emplace_back(title, contacts.size());
        everyone += contacts.size();
    }
    // Example: groups A 3, B 5, C 3 come out as B, A, C, with a first entry of "ВСЕ — 11 чел.".
    std::stable_sort(sizes.begin(), sizes.end(), [](const auto &a, const auto &b) { return a.second > b.second; });

    // No selection signal fires during the rebuild; refresh_ui runs once at the end instead.
    QSignalBlocker quiet(m_group_box);
    m_group_box->clear();
    m_group_titles.clear();
    m_group_box->addItem(u"ВСЕ — %1 чел."_s.arg(everyone));
    for (const auto &[title, count] : sizes) {
        m_group_titles << title;
        m_group_box->addItem(u"%1 — %2 чел."_s.arg(title).arg(count));
    }
    const qsizetype stored = m_group_titles.indexOf(m_cfg.text("last_group"));
    // Combo row 0 is everyone, so title i of m_group_titles sits at row i + 1; an unknown last
    // group selects everyone.
    m_group_box->setCurrentIndex(stored >= 0 ? int(stored) + 1 : 0);
    refresh_ui();
}

} // namespace marlinde::gui
