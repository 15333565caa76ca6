/*
 * Offers recipients drawn from stored dialogs: the people whose type matches one chosen segment.
 * fill_segments counts typed people per type in the store and lists each non-empty type in the
 * combo box, in classify::KINDS order, reselecting the last segment kept in settings. Picking an
 * entry, or an automatic load, runs on_pick_segment: it gathers the matching contacts, then
 * resolves them into recipients in a background task. The task hands its result to show_segment,
 * which caches the contacts with their segment label and emits recipients_changed. m_segments runs
 * parallel to the box entries, so box index i names m_segments[i].
 */
#include "gui/sources/segment_source.h"

#include "core/account/client.h"
#include "core/classify/segments.h"
#include "core/common/settings_file.h"
#include "gui/account/login_controller.h"
#include "gui/shell/shell.h"
#include "gui/shell/visuals.h"
#include "gui/shell/window_state.h"

#include <QComboBox>
#include <QGridLayout>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {
// Pause between tries of autoload_segment while the shell is busy; each try checks every condition
// again.
constexpr int AUTOLOAD_RETRY_MS = 400;
} // namespace

SegmentSource::SegmentSource(Shell &shell, config::SettingsFile &settings, WindowState &state, QWidget *parent_row,
                             QObject *parent)
    : RecipientSource({u"segment"_s, u"Сегмент контактов"_s, u"source_segment"_s, runs::SourceMode::Segment}, parent)
    , m_shell(shell)
    , m_settings(settings)
    , m_state(state)
    , m_row(new QWidget(parent_row))
{
    m_row->setObjectName(u"segment_row"_s);
    auto *segment = new QGridLayout(m_row);
    segment->setContentsMargins(0, 0, 0, 0);
    segment->setHorizontalSpacing(8);
    segment->addWidget(field_label(m_row, u"Сегмент"_s), 0, 0);
    m_segment_box = new QComboBox(m_row);
    m_segment_box->setObjectName(u"segments"_s);
    // Picking an entry first stores it as the last segment, then loads it; picking the segment
    // that is already loaded only re-announces the cached recipients.
    connect(m_segment_box, &QComboBox::activated, this, [this] {
        m_shell.save_or_log([this] { m_settings.update([this](config::Settings &settings) { remember(settings); }); });
        on_pick_segment();
    });
    segment->addWidget(m_segment_box, 0, 1);
    segment->addWidget(hint_label(m_row, u"Кому писать — по типу контакта с вкладки «Контакты».\n"
                                         u"Типы проставляются там же кнопкой «Определить типы (ИИ)» и правятся вручную."_s),
                       1, 0, 1, 2);
    segment->setColumnStretch(1, 1);
    // The row starts hidden; SourcesController::refresh shows it only while this source is the
    // chosen one.
    m_row->hide();

    // A new client can make the shown segment loadable; autoload_segment checks the remaining
    // conditions itself.
    connect(&m_state, &WindowState::client_changed, this, [this] {
        if (m_state.logged_in())
            autoload_segment();
    });
    // While another source is chosen, changed contacts are ignored, because activated refills the
    // box when this source is picked again.
    connect(&m_state, &WindowState::contacts_changed, this, [this] {
        if (!chosen())
            return;
        fill_segments();
        autoload_segment();
    });
}

void SegmentSource::activated()
{
    fill_segments();
    // The entry the box shows is the segment meant: it loads as if chosen, but asks for no login.
    autoload_segment();
}

QMap<QString, int> SegmentSource::segment_counts() const
{
    // Only records of kind PERSON with a non-empty type are counted: two people typed X plus one
    // untyped person give {X: 2}.
    QMap<QString, int> counts;
    for (const account::Record *record : m_state.store().access().records()) {
        if (record->kind() != account::PERSON)
            continue;
        if (const QString type = record->type(); !type.isEmpty())
            ++counts[type];
    }
    return counts;
}

void SegmentSource::fill_segments()
{
    const QMap<QString, int> counts = segment_counts();
    QStringList segments;
    QStringList entries;
    // Types not in classify::KINDS never get an entry, even when people carry them.
    for (const QString &type : classify::KINDS) {
        if (const int count = counts.value(type); count > 0) {
            segments << type;
            entries << u"%1 %2 — %3"_s.arg(classify::segment_mark(type), type).arg(count);
        }
    }
    QStringList shown;
    for (int i = 0; i < m_segment_box->count(); ++i)
        shown << m_segment_box->itemText(i);
    // Entries hold both types and counts, so equal lists mean nothing visible changed; returning
    // here keeps the user's selection and the cached contacts.
    if (shown == entries)
        return;
    m_segments = segments;
    m_segment_box->clear();
    // With no typed people, the cache is dropped so recipients() returns nothing, and listeners
    // are told.
    if (entries.isEmpty()) {
        m_segment_box->setCurrentIndex(-1);
        m_segment_contacts.reset();
        Q_EMIT recipients_changed();
        return;
    }
    m_segment_box->addItems(entries);
    // The saved segment is reselected if it is still listed; otherwise the first entry is shown.
    const qsizetype last = segments.indexOf(m_settings.get(config::LAST_SEGMENT));
    m_segment_box->setCurrentIndex(last >= 0 ? int(last) : 0);
}

std::optional<QString> SegmentSource::selected_segment() const
{
    const int chosen = m_segment_box->currentIndex();
    // An empty box has index -1, which falls outside m_segments and gives no segment.
    if (chosen < 0 || chosen >= m_segments.size())
        return std::nullopt;
    return m_segments.at(chosen);
}

void SegmentSource::on_pick_segment()
{
    const std::optional<QString> segment = selected_segment();
    // The login check runs last, so it is reached only with a segment to load and a loaded store.
    if (!segment || !m_state.store_loaded() || !require_login(m_shell, m_state))
        return;
    // The same segment is already cached, so no task starts; listeners are simply told again.
    if (m_segment_contacts && m_segment_label == *segment) {
        Q_EMIT recipients_changed();
        return;
    }
    QList<sources::SegmentItem> items;
    {
        // Held in its own block, so the store access ends before logging and starting the task.
        const account::Store::Access records = m_state.store().access();
        for (const account::Record *record : m_state.contacts_list()) {
            if (record->kind() == account::PERSON && record->type() == *segment)
                items << sources::segment_item(*record);
        }
    }
    m_shell.log(u"Собираю сегмент «%1»: %2 чат(ов)..."_s.arg(*segment).arg(items.size()), LogLevel::Muted);
    // The segment, the items and the current client are captured by value, so changing the box or
    // the client later does not affect this run.
    m_shell.start_task(false, [this, segment = *segment, items, client = m_state.client()](const Poster &post) {
        const sources::SegmentRecipients found = sources::contacts_for(*client, items, segment);
        post.later([this, segment, contacts = found.contacts] { show_segment(segment, contacts); });
        // The skipped count joins the log line only when some chats were missed.
        const QString missed = found.missed > 0 ? u", пропущено %1"_s.arg(found.missed) : QString();
        post.log(u"Сегмент «%1»: %2 адресат(ов)%3"_s.arg(segment).arg(found.contacts.size()).arg(missed),
                 LogLevel::Ok);
    });
}

void SegmentSource::show_segment(const QString &segment, QList<sources::Contact> contacts)
{
    // The cache is replaced even if the box now shows another segment; on_pick_segment compares
    // m_segment_label with the selection before it reuses the cache.
    m_segment_contacts = std::move(contacts);
    m_segment_label = segment;
    Q_EMIT recipients_changed();
}

void SegmentSource::autoload_segment()
{
    // The store being read shows its segments when it is in: this is asked again then.
    if (!chosen() || !m_state.logged_in() || !m_state.store_loaded() || m_segment_contacts || !selected_segment())
        return;
    // While busy it retries every AUTOLOAD_RETRY_MS; a retry stops on its own once one of the
    // conditions above fails.
    if (m_shell.busy()) {
        QTimer::singleShot(AUTOLOAD_RETRY_MS, this, &SegmentSource::autoload_segment);
        return;
    }
    on_pick_segment();
}

std::optional<Recipients> SegmentSource::recipients() const
{
    // Nothing until a segment has been loaded; the label quotes the segment name.
    if (!m_segment_contacts)
        return std::nullopt;
    return Recipients{*m_segment_contacts, u"сегмент «%1»"_s.arg(m_segment_label)};
}

void SegmentSource::refresh(bool busy)
{
    m_row->setEnabled(!busy);
}

void SegmentSource::remember(config::Settings &settings) const
{
    // With no segment selected, the stored value is left as it was.
    if (const std::optional<QString> segment = selected_segment())
        settings.set(config::LAST_SEGMENT, *segment);
}

} // namespace marlinde::gui
