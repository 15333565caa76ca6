#include "app/fatal_signals.h"

#include <QFile>

#include <array>
#include <atomic>
#include <cerrno>
#include <string>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace marlinde::fatal_signals {

namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86400;

struct Date
{
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to a Gregorian date, counted in 400-year eras that begin on 1 March so
// that the leap day falls last (the well-known civil_from_days).
Date date_of(std::int64_t days)
{
    days += 719468; // from 1970-01-01 back to 0000-03-01
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = unsigned(days - era * 146097);
    const unsigned year_of_era
        = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned month_from_march = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    const unsigned month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    return {std::int64_t(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

void put_digits(char *out, std::int64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

} // namespace

ZoneOffsets zone_offsets(const QTimeZone &zone, const QDateTime &now)
{
    ZoneOffsets offsets;
    offsets.offset = zone.offsetFromUtc(now);
    offsets.offset_after = offsets.offset;
    const QTimeZone::OffsetData next = zone.nextTransition(now);
    if (next.atUtc.isValid()) {
        offsets.change_at = next.atUtc.toSecsSinceEpoch();
        offsets.offset_after = next.offsetFromUtc;
    }
    return offsets;
}

void format_local_time(std::int64_t utc_seconds, const ZoneOffsets &zone, char *out)
{
    const std::int64_t local = utc_seconds + (utc_seconds < zone.change_at ? zone.offset : zone.offset_after);
    std::int64_t days = local / SECONDS_PER_DAY;
    std::int64_t seconds = local % SECONDS_PER_DAY;
    if (seconds < 0) {
        seconds += SECONDS_PER_DAY;
        --days;
    }
    const Date date = date_of(days);
    put_digits(out, date.year, 4);
    out[4] = '-';
    put_digits(out + 5, date.month, 2);
    out[7] = '-';
    put_digits(out + 8, date.day, 2);
    out[10] = ' ';
    put_digits(out + 11, seconds / 3600, 2);
    out[13] = ':';
    put_digits(out + 14, seconds / 60 % 60, 2);
    out[16] = ':';
    put_digits(out + 17, seconds % 60, 2);
}

#if defined(Q_OS_UNIX)

namespace {

struct FatalSignal
{
    int number;
    const char *name;
    const char *meaning;
};

constexpr std::array<FatalSignal, 5> FATAL_SIGNALS{{
    {SIGSEGV, "SIGSEGV", "обращение к недоступной памяти"},
    {SIGBUS, "SIGBUS", "обращение к памяти, которой нет (например, к отображённому файлу, который укоротили)"},
    {SIGILL, "SIGILL", "недопустимая инструкция процессора"},
    {SIGFPE, "SIGFPE", "арифметическая ошибка (например, целочисленное деление на ноль)"},
    {SIGABRT, "SIGABRT", "аварийное завершение (abort)"},
}};

// Where the time goes in a block: after the empty line and "=== ".
constexpr std::size_t TIME_AT = 5;

// Everything the handler needs, made at start: it may not allocate.
struct Prepared
{
    std::string crash_path;                             // in the system's encoding
    std::array<std::string, FATAL_SIGNALS.size()> blocks; // one per signal, the time left blank
    ZoneOffsets zone;
};

// Never freed: a signal may come while static objects are being destroyed at exit.
Prepared *const prepared = new Prepared;
std::atomic_flag reporting; // clear until the first report

// A stack for the handler, so an overflow of the main thread's own stack is still reported.
constexpr std::size_t HANDLER_STACK_SIZE = 64 * 1024;

void write_all(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= std::size_t(written);
    }
}

std::string block_for(const FatalSignal &fatal, const QString &identity)
{
    const QString text = u"\n=== "_s + QString(LOCAL_TIME_LENGTH, u' ') + u" ===\n"_s + identity
                         + u"\nСигнал "_s + QString::fromLatin1(fatal.name) + u" ("_s
                         + QString::number(fatal.number) + u"): "_s + QString::fromUtf8(fatal.meaning)
                         + u'\n';
    return text.toStdString();
}

// Neither this nor the handler allocates or takes a lock: they call only open, write, close,
// clock_gettime, sigaction and raise, which are async-signal-safe.
void report_fatal_signal(int number)
{
    std::size_t index = 0;
    while (index < FATAL_SIGNALS.size() && FATAL_SIGNALS[index].number != number)
        ++index;
    if (index == FATAL_SIGNALS.size())
        return;
    std::string &block = prepared->blocks[index];
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    format_local_time(now.tv_sec, prepared->zone, block.data() + TIME_AT);

    const int fd = ::open(prepared->crash_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        write_all(fd, block.data(), block.size());
        ::close(fd);
    }
    write_all(STDERR_FILENO, block.data(), block.size());
}

void on_fatal_signal(int number)
{
    // A second thread that fails meanwhile waits: the first one's report ends the process.
    if (reporting.test_and_set()) {
        for (;;)
            pause();
    }
    report_fatal_signal(number);
    struct sigaction original{};
    original.sa_handler = SIG_DFL;
    sigemptyset(&original.sa_mask);
    sigaction(number, &original, nullptr);
    // Delivered as the handler returns, now with the default action: the process ends by it.
    raise(number);
}

void give_handler_a_stack()
{
    static char *const memory = new char[HANDLER_STACK_SIZE]; // never freed, as above
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = HANDLER_STACK_SIZE;
    sigaltstack(&stack, nullptr);
}

} // namespace

void install(const QString &crash_path, const QString &identity)
{
    prepared->crash_path = QFile::encodeName(crash_path).toStdString();
    for (std::size_t i = 0; i < FATAL_SIGNALS.size(); ++i)
        prepared->blocks[i] = block_for(FATAL_SIGNALS[i], identity);
    prepared->zone = zone_offsets(QTimeZone::systemTimeZone(), QDateTime::currentDateTimeUtc());
    give_handler_a_stack();

    struct sigaction action{};
    action.sa_handler = on_fatal_signal;
    // The other fatal signals wait while one is reported: a fault inside the handler then ends
    // the process at once instead of entering it again.
    sigemptyset(&action.sa_mask);
    for (const FatalSignal &fatal : FATAL_SIGNALS)
        sigaddset(&action.sa_mask, fatal.number);
    action.sa_flags = SA_ONSTACK;
    for (const FatalSignal &fatal : FATAL_SIGNALS)
        sigaction(fatal.number, &action, nullptr);
}

#else

void install(const QString &, const QString &) {}

#endif

} // namespace marlinde::fatal_signals
