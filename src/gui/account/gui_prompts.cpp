/*
 * Answers account::Prompts through the poster: questions go to post.ask with its second argument
 * false or true, and notices and failures become log lines.
 */
#include "gui/account/gui_prompts.h"

#include "core/common/text.h"

namespace marlinde::gui {

QString GuiPrompts::ask(const QString &label)
{
    return m_post.ask(label, false);
}

std::optional<QString> GuiPrompts::ask_secret(const QString &label)
{
    return m_post.ask(label, true);
}

void GuiPrompts::notify(const QString &text)
{
    // Blank notices are dropped, so they do not leave empty lines in the log.
    if (!text::is_blank(text))
        m_post.log(text);
}

void GuiPrompts::failed(const QString &text)
{
    m_post.log(text, LogLevel::Err);
}

} // namespace marlinde::gui
