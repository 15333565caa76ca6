/*
 * Gives each test its own data, legacy and resources folders under one temporary folder that goes
 * with the object, and reads and writes files by their full path.
 */
#include "support/temp_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace marlinde::testing {

TempPaths::TempPaths()
    : m_paths(Paths::under(m_dir.filePath(QStringLiteral("data")), m_dir.filePath(QStringLiteral("legacy")),
                           m_dir.filePath(QStringLiteral("resources"))))
{
    // Only the legacy and bundled folders are made here; the data folder is not created by this
    // constructor.
    QDir().mkpath(m_paths.legacy_dir);
    QDir().mkpath(m_paths.bundled_dir);
}

QString TempPaths::write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed open writes nothing and still returns the path, so the caller learns of it only on
    // reading.
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

QByteArray TempPaths::read(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives a null array.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString test_data(const QString &name)
{
    return QDir(QStringLiteral(MARLINDE_TEST_DATA)).filePath(name);
}

} // namespace marlinde::testing
