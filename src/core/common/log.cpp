#include "core/common/log.h"

#include "core/common/text.h"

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

} // namespace marlinde
