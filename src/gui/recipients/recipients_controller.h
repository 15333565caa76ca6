#pragma once

#include "core/account/store.h"
#include "core/runs/driver.h"
#include "gui/sources/recipient_source.h"

#include <QHash>
#include <QObject>

#include <optional>

class QWidget;

namespace marlinde::gui {

class RecipientList;
class Shell;
class SourcesController;
class WindowState;

// The recipient list of step 1: the chosen source's recipients ranked by warmth, with their ticks
// and done marks, and the counts the steps show. Ranked once per change of what it shows.
class RecipientsController final : public QObject
{
    Q_OBJECT

public:
    // Puts the list at the end of step 1's body.
    RecipientsController(Shell &shell, WindowState &state, SourcesController &sources, QWidget *step,
                         QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(RecipientsController)

    // The chosen source's recipients, ranked; none when no source is ready.
    const std::optional<Recipients> &current() const { return m_current; }
    // The chosen source's recipients ranked anew, without touching the list.
    std::optional<Recipients> ranked();
    // Ranks the chosen source's recipients anew and refills the list from them.
    void fill_who();
    // The recipients as listed, row by row.
    const QList<sources::Contact> &who_rows() const { return m_current ? m_current->contacts : m_none; }
    // The recipients with their numbers, cached until the list refills.
    const runs::Counts &counts();
    // What a letter to the listed recipients may hold.
    compose::Room letter_room() const;
    // The store record of a recipient's dialog, or null; the caller holds the store's lock.
    account::Record *known_of(const sources::Contact &contact, const account::Store::Access &records);

    void on_who_click(int row, int column);
    void pick_all(bool on);
    void on_reset_done();
    // Its share of refresh_ui: step 1's title.
    void refresh();

    RecipientList &list() { return *m_list; }

Q_SIGNALS:
    // The person wants to see this recipient's letter.
    void letter_asked(const sources::Contact &contact);
    // The person wants this recipient opened in Telegram.
    void contact_asked(const sources::Contact &contact);

private:
    // Why a listed recipient has the warmth mark it has.
    QString rank_tip(int row);

    Shell &m_shell;
    WindowState &m_state;
    SourcesController &m_sources;
    RecipientList *m_list;
    std::optional<Recipients> m_current;
    QList<sources::Contact> m_none;
    std::optional<runs::Counts> m_counts;
    // The longest name and username of the listed recipients, found once per refill.
    compose::Room m_room;
};

} // namespace marlinde::gui
