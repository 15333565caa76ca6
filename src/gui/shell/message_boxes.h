#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace marlinde::gui {

// The three kinds of message box. Windows ask through this, so tests can answer.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual bool question(QWidget *parent, const QString &title, const QString &text) = 0;
    // An error box titled "Ошибка".
    virtual void error(QWidget *parent, const QString &text) = 0;
    // A one-line text question, prefilled with initial; none when cancelled.
    virtual std::optional<QString> ask_text(QWidget *parent, const QString &title, const QString &label,
                                            bool secret, const QString &initial = {}) = 0;
};

class NativeMessageBoxes final : public MessageBoxes
{
public:
    void information(QWidget *parent, const QString &title, const QString &text) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    void error(QWidget *parent, const QString &text) override;
    std::optional<QString> ask_text(QWidget *parent, const QString &title, const QString &label,
                                    bool secret, const QString &initial = {}) override;
};

} // namespace marlinde::gui
