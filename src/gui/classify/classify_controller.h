#pragma once

#include "core/classify/classification_run.h"

#include <QObject>
#include <QString>

#include <memory>

namespace marlinde::account {
class Client;
class Store;
} // namespace marlinde::account

namespace marlinde::config {
class SettingsFile;
}

namespace marlinde::gui {

class Poster;
class Shell;
class TablesController;
class WindowState;

// «Определить типы (ИИ)» on the people and groups pages: the untyped dialogs of the page read
// and given a type by the language model, three at a time, stoppable.
class ClassifyController final : public QObject
{
    Q_OBJECT

public:
    ClassifyController(Shell &shell, config::SettingsFile &settings, WindowState &state, TablesController &tables,
                       classify::Ask ask, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ClassifyController)

    // kind: account::PERSON or account::GROUP, the records of the page.
    void on_classify(const QString &kind);

private:
    // The run; the store is saved as it goes. m_ask is called on the worker's reading threads.
    void run_on_worker(const Poster &post, const std::shared_ptr<account::Client> &client,
                       const std::shared_ptr<account::Store> &store, const QStringList &ids,
                       const classify::RunSettings &settings);

    Shell &m_shell;
    config::SettingsFile &m_settings;
    WindowState &m_state;
    classify::Ask m_ask;
};

} // namespace marlinde::gui
