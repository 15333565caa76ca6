#pragma once

#include "core/common/paths.h"
#include "support/qt_printers.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace marlinde::testing {

// A data folder, a legacy folder and a resources folder under one temporary folder,
// removed when the object goes.
class TempPaths
{
public:
    TempPaths();

    const Paths &paths() const { return m_paths; }
    QString root() const { return m_dir.path(); }

    // Writes a file (making its folder) and returns its path.
    static QString write(const QString &path, const QByteArray &content);
    // The whole file, or a null array when it is missing.
    static QByteArray read(const QString &path);

private:
    QTemporaryDir m_dir;
    Paths m_paths;
};

QString test_data(const QString &name);

} // namespace marlinde::testing
