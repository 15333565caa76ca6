#pragma once

#include <QString>

#include <mutex>

namespace marlinde::services::updates {

// The temporary folder of one update, shared by the thread that fills it and the window, which
// calls the update off when it closes. Whichever of the two learns of the cancellation last
// removes the folder, so it goes whatever the order; once the swap script holds it, it stays, as
// the script needs what is in it and removes it itself.
class WorkFolder final
{
public:
    // The download's thread: the folder it has just made. Throws UpdateCancelled, with the folder
    // removed, when the update is called off already.
    void adopt(const QString &path);

    // Any thread: the update is called off and its folder removed now. Again later, it removes
    // what was made since.
    void cancel();
    bool cancelled() const;
    // The update's thread, between steps: whether the update is called off; when it is, what a
    // step made meanwhile is removed too.
    bool called_off();
    // The same, thrown as UpdateCancelled.
    void throw_if_called_off();

    // The swap script owns the folder from now on: a cancellation leaves it.
    void hand_over();

private:
    void remove_unless_handed_over();

    mutable std::mutex m_mutex;
    QString m_path;
    bool m_cancelled = false;
    bool m_handed_over = false;
};

} // namespace marlinde::services::updates
