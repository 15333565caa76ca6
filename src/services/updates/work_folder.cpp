/*
 * One mutex guards the folder's path and its cancelled and handed-over flags. Both cancel and
 * called_off delete the folder while holding that mutex, unless it has been handed over. That way
 * whichever side sees the cancellation later still removes whatever exists by then.
 */
#include "services/updates/work_folder.h"

#include "services/updates/trust.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace marlinde::services::updates {

void WorkFolder::adopt(const QString &path)
{
    {
        const std::lock_guard lock(m_mutex);
        m_path = path;
    }
    // This runs after the lock is released, because called_off takes the same non-recursive mutex
    // again and would deadlock.
    throw_if_called_off();
}

void WorkFolder::cancel()
{
    const std::lock_guard lock(m_mutex);
    m_cancelled = true;
    remove_unless_handed_over();
}

bool WorkFolder::cancelled() const
{
    const std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool WorkFolder::called_off()
{
    const std::lock_guard lock(m_mutex);
    if (m_cancelled)
        remove_unless_handed_over();
    return m_cancelled;
}

void WorkFolder::throw_if_called_off()
{
    if (called_off())
        throw UpdateCancelled(u"Обновление прервано."_s);
}

void WorkFolder::hand_over()
{
    const std::lock_guard lock(m_mutex);
    m_handed_over = true;
}

// The caller must already hold m_mutex; an empty path means nothing has been adopted yet.
void WorkFolder::remove_unless_handed_over()
{
    if (!m_handed_over && !m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

} // namespace marlinde::services::updates
