#pragma once

#include "core/account/session.h"
#include "gui/shell/shell.h"

namespace marlinde::gui {

// Login questions as window dialogs: the asking worker thread waits while the person types;
// notices and failures go to the log.
class GuiPrompts final : public account::Prompts
{
public:
    explicit GuiPrompts(const Poster &post) : m_post(post) {}

    QString ask(const QString &label) override;
    std::optional<QString> ask_secret(const QString &label) override;
    void notify(const QString &text) override;
    void failed(const QString &text) override;

private:
    const Poster &m_post;
};

} // namespace marlinde::gui
