#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// Readable Qt values in GoogleTest's failure messages (found by argument-dependent lookup).
void PrintTo(const QString &value, std::ostream *out);
void PrintTo(const QStringList &value, std::ostream *out);
void PrintTo(const QByteArray &value, std::ostream *out);
