#include "core/runs/progress.h"

#include "core/common/clock.h"
#include "core/common/files.h"
#include "core/common/json.h"
#include "core/common/text.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::runs {

namespace {

// How a key is stored and compared in a done list.
QString normal_key(const QString &key)
{
    return key.trimmed().toLower();
}

// The counter as an object; anything unreadable starts it afresh. A key given twice keeps its
// first place and its last value, as Python's json module reads it.
void read_daily(const QString &path, json::Document &out)
{
    out.SetObject();
    const auto content = files::read_all(path);
    json::Document read;
    if (!content || !json::parse(*content, read, nullptr) || !read.IsObject())
        return;
    auto &allocator = out.GetAllocator();
    for (const auto &m : read.GetObject())
        json::set_member(out, std::string_view(m.name.GetString(), m.name.GetStringLength()),
                         json::Value(m.value, allocator), allocator);
}

// A stored count; one above an int's range is held at its largest. A count below zero counts no
// drafts: it would lift the daily limit.
int count_of(const json::Value *value)
{
    const std::optional<qint64> count = value ? json::integer(*value) : std::nullopt;
    if (!count || *count < 0)
        return 0;
    return int(std::min<qint64>(*count, std::numeric_limits<int>::max()));
}

// Drops every key but today's and the `keep` - 1 greatest others; UTF-8 byte order is code-point
// order, and for the date keys it is the order of the days. Today stays also among later days
// (counted while the clock was wrong), or its count would be lost at once.
void keep_recent(json::Value &object, std::string_view today, size_t keep)
{
    std::vector<std::string> others;
    for (const auto &m : object.GetObject())
        if (std::string_view(m.name.GetString(), m.name.GetStringLength()) != today)
            others.emplace_back(m.name.GetString(), m.name.GetStringLength());
    if (others.size() < keep)
        return;
    std::sort(others.begin(), others.end(), std::greater<>());
    const std::string &smallest_kept = others[keep - 2];
    for (auto it = object.MemberBegin(); it != object.MemberEnd();) {
        const std::string_view name(it->name.GetString(), it->name.GetStringLength());
        if (name != today && name < smallest_kept)
            it = object.EraseMember(it);
        else
            ++it;
    }
}

constexpr size_t DAYS_KEPT = 30;

} // namespace

QString done_stem(const QString &source, OperatingSystem system)
{
    qsizetype cut = source.lastIndexOf(u'/');
    if (system == OperatingSystem::Windows)
        cut = std::max(cut, source.lastIndexOf(u'\\'));
    QString component = source.mid(cut + 1);
    const qsizetype dot = component.lastIndexOf(u'.');
    if (dot > 0 && dot < component.size() - 1)
        component.truncate(dot);
    return safe_filename(component);
}

Progress::Progress(Paths paths, const Clock &clock)
    : m_paths(std::move(paths))
    , m_clock(clock)
{
}

QString Progress::done_path(const QString &source) const
{
    return QDir(m_paths.state_dir).filePath(u"done_" + done_stem(source) + u".txt");
}

QSet<QString> Progress::load_done(const QString &source) const
{
    QSet<QString> keys;
    const auto content = files::read_all(done_path(source));
    if (!content)
        return keys;
    // The program writes these lists: a U+FEFF at the start belongs to the first key.
    const QStringList lines = text::from_utf8(std::string_view(content->constData(), size_t(content->size())))
                                  .split(u'\n');
    for (const QString &line : lines) {
        const QString key = normal_key(line);
        if (!key.isEmpty())
            keys.insert(key);
    }
    return keys;
}

void Progress::mark_done(const QString &source, const QString &key) const
{
    ensure_dirs(m_paths);
    files::append_line(done_path(source), normal_key(key).toUtf8());
}

bool Progress::unmark_done(const QString &source, const QString &key) const
{
    const QString path = done_path(source);
    const auto content = files::read_all(path);
    if (!content)
        return false;
    const QString removed = normal_key(key);
    QList<QByteArray> lines = content->split('\n');
    if (lines.last().isEmpty())
        lines.removeLast(); // the piece after the final line break
    QByteArray kept;
    for (const QByteArray &line : std::as_const(lines)) {
        if (normal_key(text::from_utf8(std::string_view(line.constData(), size_t(line.size())))) == removed)
            continue;
        kept += line;
        kept += '\n';
    }
    files::write_atomically(path, kept);
    return true;
}

bool Progress::reset_done(const QString &source) const
{
    return QFile::remove(done_path(source));
}

QString Progress::today_key() const
{
    return m_clock.now().toLocalTime().date().toString(u"yyyy-MM-dd"_s);
}

int Progress::today_count() const
{
    json::Document counter;
    read_daily(m_paths.daily_path(), counter);
    return count_of(json::member(counter, today_key().toStdString()));
}

int Progress::bump_today(int amount) const
{
    ensure_dirs(m_paths);
    const QString path = m_paths.daily_path();
    json::Document counter;
    read_daily(path, counter);
    const std::string today = today_key().toStdString();
    // Held at the largest count: a count that wrapped round would never reach the daily limit.
    const int value = int(std::clamp<qint64>(qint64(count_of(json::member(counter, today))) + amount,
                                              std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    json::set_member(counter, today, json::Value(value), counter.GetAllocator());
    keep_recent(counter, today, DAYS_KEPT);
    files::write_atomically(path, json::dump(counter, 2));
    return value;
}

} // namespace marlinde::runs
