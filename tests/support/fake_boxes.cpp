/*
 * Records each message box in shown with its kind and texts, and answers question and ask_text
 * from their queues, front first. Once a queue is empty, question answers No and ask_text answers
 * as cancelled.
 */
#include "support/fake_boxes.h"

using namespace Qt::StringLiterals;

namespace marlinde::testing {

void FakeBoxes::information(QWidget *, const QString &title, const QString &text)
{
    shown.push_back({u"information"_s, title, text});
}

bool FakeBoxes::question(QWidget *, const QString &title, const QString &text)
{
    shown.push_back({u"question"_s, title, text});
    if (question_answers.empty())
        return false;
    const bool answer = question_answers.front();
    question_answers.pop_front();
    return answer;
}

void FakeBoxes::error(QWidget *, const QString &text)
{
    // An error box is given no title, so a fixed title is stored in its place.
    shown.push_back({u"error"_s, u"Ошибка"_s, text});
}

std::optional<QString> FakeBoxes::ask_text(QWidget *, const QString &title, const QString &label, bool secret,
                                           const QString &initial)
{
    shown.push_back({u"ask_text"_s, title, label, secret, initial});
    if (text_answers.empty())
        return std::nullopt;
    auto answer = text_answers.front();
    text_answers.pop_front();
    return answer;
}

// Keeps only the error texts from shown, in the order they were shown.
QStringList FakeBoxes::errors() const
{
    QStringList texts;
    for (const Shown &box : shown)
        if (box.kind == u"error")
            texts << box.text;
    return texts;
}

} // namespace marlinde::testing
