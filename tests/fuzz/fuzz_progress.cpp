// The done lists and the daily counter as found on disk (the input is both files; its first line
// names the source and is the key marked). A done list's path stays in the state folder; its keys
// are trimmed and lower-cased; a key marked is there and a key unmarked is gone, the others
// staying. The daily counter reads a count that is never negative, a bump adds one to it, and
// what the bump wrote holds today's count among at most thirty days.
#include "core/common/json.h"
#include "core/common/text.h"
#include "core/runs/progress.h"
#include "fuzz_support.h"

#include <QFileInfo>

#include <limits>

using namespace marlinde;
using namespace Qt::StringLiterals;
using fuzz::require;

namespace {

void check_done_list(const runs::Progress &progress, const QString &source, const QString &key)
{
    const QString path = progress.done_path(source);
    require(QFileInfo(path).absolutePath() == QFileInfo(fuzz::scratch_paths().state_dir).absoluteFilePath()
                && QFileInfo(path).fileName().startsWith(u"done_"),
            "a done list stays in the state folder");

    const QSet<QString> before = progress.load_done(source);
    for (const QString &stored : before)
        require(!stored.isEmpty() && stored == stored.trimmed().toLower() && !stored.contains(u'\n'),
                "a done key is trimmed, lower-cased and on its own line");

    const QString normal = key.trimmed().toLower();
    progress.mark_done(source, key);
    QSet<QString> expected = before;
    if (!normal.isEmpty())
        expected.insert(normal);
    require(progress.load_done(source) == expected, "a marked key is done, the others stay");

    require(progress.unmark_done(source, key), "a key is unmarked from a readable list");
    expected.remove(normal);
    require(progress.load_done(source) == expected, "an unmarked key is gone, the others stay");

    require(progress.reset_done(source) && progress.load_done(source).isEmpty(), "a reset list is empty");
}

void check_daily_counter(const runs::Progress &progress, const QString &today)
{
    const int count = progress.today_count();
    require(count >= 0, "a count read is never negative");
    const int bumped = progress.bump_today();
    require(bumped == (count == std::numeric_limits<int>::max() ? count : count + 1), "a bump adds one");
    require(progress.today_count() == bumped, "the bumped count is what is read next");

    json::Document counter;
    require(json::parse(fuzz::read_file(fuzz::scratch_paths().daily_path()), counter, nullptr) && counter.IsObject(),
            "the counter is written as a JSON object");
    require(counter.MemberCount() <= 30, "the counter keeps thirty days at most");
    const json::Value *stored = json::member(counter, today.toStdString());
    require(stored && json::integer(*stored) == bumped, "the counter holds today's count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Paths &paths = fuzz::scratch_paths();
    fuzz::empty_data_folder();
    const QByteArrayView content = fuzz::bytes(data, size);
    const fuzz::StillClock clock;
    const runs::Progress progress(paths, clock);

    const qsizetype line_end = content.indexOf('\n');
    const QByteArrayView first_line = line_end < 0 ? content : content.first(line_end);
    const QString source = text::from_utf8(std::string_view(first_line.data(), size_t(first_line.size())));
    fuzz::write_file(progress.done_path(source), content);
    fuzz::write_file(paths.daily_path(), content);

    check_done_list(progress, source, source);
    check_daily_counter(progress, clock.now().date().toString(u"yyyy-MM-dd"_s));
    return 0;
}
