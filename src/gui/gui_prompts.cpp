/*
 * Turns login prompts into App calls: both questions go to ask_dialog, with the second flag
 * telling a secret from a plain answer, and notices and failures are posted to the log as events.
 */
#include "gui/gui_prompts.h"

#include "core/common/text.h"
#include "gui/app.h"

namespace marlinde::gui {

QString GuiPrompts::ask(const QString &label)
{
    return m_app.ask_dialog(label, false);
}

std::optional<QString> GuiPrompts::ask_secret(const QString &label)
{
    return m_app.ask_dialog(label, true);
}

void GuiPrompts::notify(const QString &text)
{
    // Blank notices are dropped; failures are always logged.
    if (!text::is_blank(text))
        m_app.post(events::Log{text, LogLevel::Plain});
}

void GuiPrompts::failed(const QString &text)
{
    m_app.post(events::Log{text, LogLevel::Err});
}

} // namespace marlinde::gui
