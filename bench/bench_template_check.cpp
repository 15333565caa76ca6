// The template check on texts of 10,000 characters, as the editor runs it after a pause in typing
// and a run before it starts: a long invitation with groups, placeholders and a few slips, and
// the worst shapes for the check (braces nested all the way down, a warning at every brace).
#include "baseline.h"
#include "core/compose/template_check.h"
#include "core/compose/templates.h"

#include <QCoreApplication>

#include <cstdio>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype LENGTH = 10000;
constexpr int CALLS = 200;
constexpr double GOAL_MS = 1;

QString cut(const QString &piece)
{
    return piece.repeated(LENGTH / piece.size() + 1).first(LENGTH);
}

QString invitation()
{
    return cut(compose::DEFAULT_TEXT
        + u"{Мы тут проводим|Проводим|Собираем} встречу, {NAME}! Пишите @{USERNAME}, {NAEM}, {Привет|}.\n"
          u"😀 {Будет|Ожидается} {много|немало} {докладов|выступлений} и {ещё|и} {кое-что} {a|{b|c}}\n"_s);
}

// Each call of the check on the text, in milliseconds: the best of five rounds of CALLS calls.
double per_call_ms(const QString &text, qsizetype &warnings)
{
    const double round = bench::best_ms([&] {
        for (int i = 0; i < CALLS; ++i)
            warnings = compose::check_template(text, false).size();
    });
    return round / CALLS;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const struct
    {
        const char *name;
        QString text;
    } texts[] = {
        { "an invitation with groups and slips", invitation() },
        { "braces nested 5,000 deep", QString(LENGTH / 2, u'{') + QString(LENGTH / 2, u'}') },
        { "a stray brace at every character", QString(LENGTH, u'}') },
        { "empty alternatives only", cut(u"{|}"_s) },
    };
    std::printf("template check of %lld characters, best of 5 rounds of %d calls\n",
        static_cast<long long>(LENGTH), CALLS);
    for (const auto &one : texts) {
        qsizetype warnings = 0;
        const double ms = per_call_ms(one.text, warnings);
        std::printf("  %s: %lld warnings, %.4f ms a call\n", one.name, static_cast<long long>(warnings), ms);
        bench::print_goal(one.name, ms, bench::Limit::Under, GOAL_MS, "ms");
    }
    return 0;
}
