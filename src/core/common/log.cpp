#include "core/common/log.h"

#include "core/common/files.h"
#include "core/common/text.h"

#include <QFileInfo>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace marlinde {

QString log_level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Plain: return {};
    case LogLevel::Ok: return u"ok"_s;
    case LogLevel::Warn: return u"warn"_s;
    case LogLevel::Err: return u"err"_s;
    case LogLevel::Muted: return u"muted"_s;
    case LogLevel::Head: return u"head"_s;
    }
    Q_UNREACHABLE();
    return {};
}

QByteArray log_record(const QDateTime &when, const QString &text, LogLevel level)
{
    if (text::is_blank(text))
        return {};
    QString record = when.toString(u"dd.MM HH:mm:ss"_s) + u' ';
    if (level != LogLevel::Plain)
        record += u'[' + log_level_name(level) + u"] ";
    record += text + u'\n';
    return record.toUtf8();
}

namespace {

// One rename, which replaces the older "<path>.1": there is never a moment without a previous log.
bool start_new_log(const QString &path)
{
    std::error_code error;
    std::filesystem::rename(QFileInfo(path).filesystemFilePath(),
                            QFileInfo(path + u".1"_s).filesystemFilePath(), error);
    return !error;
}

} // namespace

void append_log(const QString &path, const QByteArray &record, qint64 limit)
{
    const qint64 size = QFileInfo(path).size();
    // A log that cannot be renamed takes the record all the same: a long log beats a lost line.
    if (size > 0 && size + record.size() > limit)
        start_new_log(path);
    files::append(path, record);
}

} // namespace marlinde
