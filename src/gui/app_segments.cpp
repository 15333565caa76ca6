// The segment source: all people of one type from the classified dialogs.
#include "gui/app.h"

#include "core/classify/segments.h"
#include "core/common/errors.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"

#include <QComboBox>
#include <QRadioButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {
constexpr int AUTOLOAD_RETRY_MS = 400;
} // namespace

QString App::source_mode() const
{
    // A window without the segment button counts as the sheet source.
    return m_segment_mode && m_segment_mode->isChecked() ? u"segment"_s : u"sheet"_s;
}

// Any value but "segment", the empty one included, selects the sheet source.
void App::set_source_mode(const QString &mode)
{
    (mode == u"segment" ? m_segment_mode : m_sheet_mode)->setChecked(true);
}

void App::restore_selection()
{
    set_source_mode(m_cfg.text("last_source"));
}

// Counts person records by their non-empty type, e.g. three people of one type give that type 3;
// untyped people and other kinds are ignored.
QMap<QString, int> App::_segment_counts()
{
    QMap<QString, int> counts;
    for (const account::Record *record : m_store->access().records()) {
        if (record->kind() != account::PERSON)
            continue;
        if (const QString type = record->type(); !type.isEmpty())
            ++counts[type];
    }
    return counts;
}

void App::_fill_segments()
{
    const QMap<QString, int> counts = _segment_counts();
    QStringList segments;
    QStringList entries;
    // Entries follow the order of classify::KINDS and only types with at least one person appear,
    // so m_segments and the combo rows share indexes.
    for (const QString &type : classify::KINDS) {
        if (const int count = counts.value(type); count > 0) {
            segments << type;
            entries << u"%1 %2 — %3"_s.arg(classify::segment_mark(type), type).arg(count);
        }
    }
    QStringList shown;
    for (int i = 0; i < m_segment_box->count(); ++i)
        shown << m_segment_box->itemText(i);
    // An unchanged list leaves the combo and its current selection alone.
    if (shown == entries)
        return;
    m_segments = segments;
    m_segment_box->clear();
    // With nothing to show, the selection and any loaded segment contacts are dropped.
    if (entries.isEmpty()) {
        m_segment_box->setCurrentIndex(-1);
        m_segment_contacts.reset();
        return;
    }
    m_segment_box->addItems(entries);
    // The last used segment is selected again if it is still listed, else the first one.
    const qsizetype last = segments.indexOf(m_cfg.text("last_segment"));
    m_segment_box->setCurrentIndex(last >= 0 ? int(last) : 0);
}

std::optional<QString> App::selected_segment() const
{
    const int chosen = m_segment_box->currentIndex();
    // Also covers the empty combo, whose index is -1.
    if (chosen < 0 || chosen >= m_segments.size())
        return std::nullopt;
    return m_segments.at(chosen);
}

void App::on_pick_segment()
{
    const std::optional<QString> segment = selected_segment();
    if (!segment)
        return;
    if (!require_login())
        return;
    // The same segment already loaded needs no reading, only fresh counts and a refresh.
    if (m_segment_contacts && m_segment_label == *segment) {
        invalidate_counts();
        refresh_ui();
        return;
    }
    QList<sources::SegmentItem> items;
    {
        // The store is held only while the items are copied out; the worker gets the copies.
        account::Store::Access records = m_store->access();
        for (const account::Record *record : m_contacts_list) {
            if (record->kind() == account::PERSON && record->type() == *segment)
                items << sources::segment_item(*record);
        }
    }
    log(u"Собираю сегмент «%1»: %2 чат(ов)..."_s.arg(*segment).arg(items.size()), LogLevel::Muted);
    start_task(false, [this, segment = *segment, items, client = m_client] { _load_segment(segment, items, client); });
}

void App::_load_segment(const QString &segment, const QList<sources::SegmentItem> &items,
                        std::shared_ptr<account::Client> client)
{
    // Runs on the worker and reaches the window only through posted events; the missed part
    // appears only above zero, e.g. ", пропущено 3".
    const sources::SegmentRecipients found = sources::contacts_for(*client, items, segment);
    post(events::SegmentLoaded{segment, found.contacts});
    const QString missed = found.missed > 0 ? u", пропущено %1"_s.arg(found.missed) : QString();
    post(events::Log{u"Сегмент «%1»: %2 адресат(ов)%3"_s.arg(segment).arg(found.contacts.size()).arg(missed),
                     LogLevel::Ok});
    post(events::StatusLine{});
}

void App::_autoload_segment()
{
    // Autoloading applies only in segment mode, when logged in, with a segment chosen and none
    // loaded yet.
    if (source_mode() != u"segment" || !logged_in() || m_segment_contacts || !selected_segment())
        return;
    if (busy()) {
        // While another task runs this retries every AUTOLOAD_RETRY_MS, and the retries end once
        // any condition above no longer holds.
        QTimer::singleShot(AUTOLOAD_RETRY_MS, this, &App::_autoload_segment);
        return;
    }
    on_pick_segment();
}

} // namespace marlinde::gui
