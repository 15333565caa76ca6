#pragma once

#include "core/updates/release.h"
#include "services/updates/trust.h"

#include <QObject>

#include <functional>
#include <memory>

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
    // Waits a little for the threads still under way; one stuck on the network is left to the exit.
    ~UpdateController() override;
    Q_DISABLE_COPY_MOVE(UpdateController)

    // Window thread only.
    void look_for_update_silently();
    // «Проверить обновления»: tells the outcome either way.
    void check_updates();
    // Asks whether to install, then installs on a thread of its own.
    void offer_update(const updates::Release &release);

private:
    struct Threads;

    void look_for_update(bool loud);
    void start_thread(std::function<void()> work);

    Shell &m_shell;
    TrustSource m_trust;
    std::function<void()> m_quit;
    std::shared_ptr<Threads> m_threads;
};

// The installation as its thread runs it: download, unpack, verify, install, each told in the log.
// True when the swap script has started and the program must exit; false when the failure was told.
bool install_update(const Poster &post, const updates::Release &release, const services::updates::Trust &trust);

} // namespace marlinde::gui
