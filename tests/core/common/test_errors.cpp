/*
 * Checks how failures are named and worded for the window, and how log records are laid out. Both
 * the program's own Error subclasses and standard exceptions go through failure_kind and
 * describe_failure; log_record turns a time, level and text into one byte line.
 */
#include "core/common/errors.h"
#include "core/common/log.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {
// A local subclass that only inherits the base constructors, so its kind can only come from its
// class name.
class SampleFailure final : public Error
{
public:
    using Error::Error;
};
} // namespace

TEST(Errors, KindIsTheShortClassName)
{
    EXPECT_EQ(failure_kind(SampleFailure(u"Не вышло"_s)), u"SampleFailure"_s);
    EXPECT_EQ(failure_kind(std::runtime_error("disk full")), u"runtime_error"_s);
    EXPECT_STREQ(SampleFailure(u"ё"_s).what(), "ё");
}

// The window never shows a class name: an own failure speaks for itself, anything else gets a
// Russian phrase before its text.
TEST(Errors, TheWindowsWordsCarryNoClassName)
{
    EXPECT_EQ(describe_failure(SampleFailure(u"Не удалось записать файл"_s)), u"Не удалось записать файл"_s);
    EXPECT_EQ(describe_failure(std::runtime_error("disk full")), u"Непредвиденная ошибка: disk full"_s);
    // Running out of memory gets a fixed sentence of its own rather than the phrase plus its text.
    EXPECT_EQ(describe_failure(std::bad_alloc()), u"Программе не хватило памяти."_s);
}

TEST(LogRecord, FormatsTimeLevelAndText)
{
    // Single-digit day, month, hour, minute and second show every field is zero-padded to two
    // digits.
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4));
    struct Case { QString text; LogLevel level; QByteArray record; };
    // Plain has no tag, a line break stays inside one record, and empty or whitespace-only text
    // yields no record.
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
        // Names the failing case by its text, since one loop runs them all.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(log_record(when, c.text, c.level), c.record);
    }
}
