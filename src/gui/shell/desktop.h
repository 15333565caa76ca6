#pragma once

#include <QString>

// What the program asks of the desktop: to open a link in the application that handles it
// (tg:// goes to the Telegram app) and to show a file in the file manager. Windows ask through
// this, so tests can see what was asked.
namespace marlinde::gui {

class Desktop
{
public:
    virtual ~Desktop() = default;
    virtual void open_link(const QString &link) = 0;
    // False when the desktop could not show it (no file manager to hand it to).
    virtual bool reveal_file(const QString &path) = 0;
};

class NativeDesktop final : public Desktop
{
public:
    void open_link(const QString &link) override;
    // The file selected in Finder or Explorer; elsewhere its folder opened.
    bool reveal_file(const QString &path) override;
};

} // namespace marlinde::gui
