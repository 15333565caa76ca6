#pragma once

#include "core/account/session.h"

namespace marlinde::gui {

class App;

// Login questions as window dialogs: the asking worker thread waits while the person types;
// notices and failures go to the log.
class GuiPrompts final : public account::Prompts
{
public:
    explicit GuiPrompts(App &app) : m_app(app) {}

    QString ask(const QString &label) override;
    std::optional<QString> ask_secret(const QString &label) override;
    void notify(const QString &text) override;
    void failed(const QString &text) override;

private:
    App &m_app;
};

} // namespace marlinde::gui
