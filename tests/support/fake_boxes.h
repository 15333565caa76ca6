#pragma once

#include "gui/shell/message_boxes.h"

#include <QStringList>

#include <deque>
#include <optional>

namespace marlinde::testing {

// Message boxes that record what they were asked and answer from a script.
class FakeBoxes final : public gui::MessageBoxes
{
public:
    struct Shown
    {
        QString kind; // "information", "question", "error", "ask_text"
        QString title;
        QString text;
        bool secret = false;
        QString initial {}; // the prefilled answer of ask_text
    };

    void information(QWidget *parent, const QString &title, const QString &text) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    void error(QWidget *parent, const QString &text) override;
    std::optional<QString> ask_text(QWidget *parent, const QString &title, const QString &label,
                                    bool secret, const QString &initial = {}) override;

    std::vector<Shown> shown;
    std::deque<bool> question_answers;                    // No when empty
    std::deque<std::optional<QString>> text_answers;      // cancelled when empty

    QStringList errors() const;
};

} // namespace marlinde::testing
