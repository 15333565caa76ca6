#include "core/common/errors.h"
#include "core/common/log.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {
class SampleFailure final : public Error
{
public:
    using Error::Error;
};
} // namespace

TEST(Errors, KindIsTheShortClassName)
{
    EXPECT_EQ(describe_failure(SampleFailure(u"Не вышло"_s)), u"SampleFailure: Не вышло"_s);
    EXPECT_EQ(describe_failure(std::runtime_error("disk full")), u"runtime_error: disk full"_s);
    EXPECT_STREQ(SampleFailure(u"ё"_s).what(), "ё");
}

TEST(LogRecord, FormatsTimeLevelAndText)
{
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4));
    struct Case { QString text; LogLevel level; QByteArray record; };
    const Case cases[] = {
        {u"Готово"_s, LogLevel::Plain, "07.03 09:05:04 Готово\n"},
        {u"ok"_s, LogLevel::Ok, "07.03 09:05:04 [ok] ok\n"},
        {u"w"_s, LogLevel::Warn, "07.03 09:05:04 [warn] w\n"},
        {u"e"_s, LogLevel::Err, "07.03 09:05:04 [err] e\n"},
        {u"m"_s, LogLevel::Muted, "07.03 09:05:04 [muted] m\n"},
        {u"h"_s, LogLevel::Head, "07.03 09:05:04 [head] h\n"},
        {u"две\nстроки"_s, LogLevel::Plain, "07.03 09:05:04 две\nстроки\n"},
        {u""_s, LogLevel::Warn, ""},
        {u"  \n "_s, LogLevel::Plain, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(log_record(when, c.text, c.level), c.record);
    }
}
