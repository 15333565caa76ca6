#pragma once

#include "core/updates/release.h"
#include "services/updates/trust.h"

#include <QObject>

#include <functional>
#include <memory>

namespace marlinde::services::updates {
class WorkFolder;
}

namespace marlinde::gui {

class Poster;
class Shell;

// The self-update in the window: the silent check at start, the manual check of the settings
// window, the offer and the installation. The check and the installation run on plain threads of
// their own and talk to the window only through the queue.
class UpdateController final : public QObject
{
    Q_OBJECT

public:
    using TrustSource = std::function<services::updates::Trust()>;

    // quit ends the program once the swap script waits for it.
    UpdateController(Shell &shell, TrustSource trust, std::function<void()> quit, QObject *parent = nullptr);
    // Calls off an installation under way and waits a little for the threads; one stuck on the
    // network is left to the exit.
    ~UpdateController() override;
    Q_DISABLE_COPY_MOVE(UpdateController)

    // Window thread only.
    void look_for_update_silently();
    // «Проверить обновления»: tells the outcome either way.
    void check_updates();
    // Asks whether to install, then installs on a thread of its own.
    void offer_update(const updates::Release &release);
    // Whether an update is being downloaded and put in place.
    bool installing() const { return m_work != nullptr; }
    // The window closes: an installation under way is called off and its work folder removed at
    // once; one the swap script already holds goes on.
    void call_off();

private:
    struct Threads;

    void look_for_update(bool loud);
    void start_thread(std::function<void()> work);

    Shell &m_shell;
    TrustSource m_trust;
    std::function<void()> m_quit;
    std::shared_ptr<Threads> m_threads;
    // The installation under way, if any.
    std::shared_ptr<services::updates::WorkFolder> m_work;
};

// The installation as its thread runs it: download, unpack, verify, install, each told in the log.
// True when the swap script has started and holds the work folder, and the program must exit; false
// when the failure was told, or when the installation was called off, which is told to nobody.
bool install_update(const Poster &post, const updates::Release &release, const services::updates::Trust &trust,
                    services::updates::WorkFolder &work);

} // namespace marlinde::gui
