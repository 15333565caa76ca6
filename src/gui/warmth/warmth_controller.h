#pragma once

#include "core/common/paths.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace marlinde::account {
class Client;
class Store;
}

namespace marlinde::gui {

class Poster;
class Shell;
class TablesController;
class WindowState;

// «Измерить теплоту» on the people page: the histories of the work segments read to measure how
// warm each relationship is.
class WarmthController final : public QObject
{
    Q_OBJECT

public:
    WarmthController(Shell &shell, WindowState &state, TablesController &tables, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(WarmthController)

    void on_measure_warmth();

private:
    Shell &m_shell;
    WindowState &m_state;
};

// The warmth run on the worker; the store is saved as it goes.
void measure_warmth(const Poster &post, const std::shared_ptr<account::Client> &client,
                    const std::shared_ptr<account::Store> &store, const QStringList &ids, const Paths &paths);

} // namespace marlinde::gui
