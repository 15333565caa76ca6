#pragma once

#include <QString>

#include <exception>

namespace marlinde {

// Base of the failures that end an operation with a message meant for the person.
class Error : public std::exception
{
public:
    explicit Error(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override;

private:
    QString m_message;
    QByteArray m_utf8;
};

// The short class name of a failure ("RunAborted", "runtime_error"): for crash reports and
// developers, never for the window.
QString failure_kind(const std::exception &failure);
// The failure's own text: the Russian message of an Error, else what().
QString failure_text(const std::exception &failure);
// What the window says of a failure: the Russian message of an Error; for anything else a Russian
// phrase with the failure's own text. Never a class name.
QString describe_failure(const std::exception &failure);

} // namespace marlinde
