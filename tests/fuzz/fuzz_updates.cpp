// The release feed and the rules around it on any input (the whole input is a feed; its first two
// lines are also two versions and an archive entry's path and link target): reading never throws,
// a version has three or four numbers, "newer" is a strict order, an offered release has an http(s)
// address, a newer version, a 64-digit digest and a 64-byte signature, and an entry that may be
// unpacked has a relative path without "..".
#include "core/common/text.h"
#include "core/updates/archive_entry.h"
#include "core/updates/release.h"
#include "fuzz_support.h"

#include <QRegularExpression>

using namespace marlinde;
using namespace Qt::StringLiterals;
using fuzz::require;

namespace {

const QString HERE = u"2.5.7"_s;

void check_versions(const QString &a, const QString &b)
{
    for (const QString &version : {a, b}) {
        const QList<quint64> numbers = updates::as_numbers(version);
        require(numbers.size() >= 3 && numbers.size() <= 4, "a version has three or four numbers");
        require(!updates::is_newer(version, version), "no version is newer than itself");
    }
    require(!(updates::is_newer(a, b) && updates::is_newer(b, a)), "of two versions at most one is newer");
}

void check_feed(QByteArrayView body)
{
    const std::optional<updates::Release> release = updates::read_feed(body, HERE);
    if (!release)
        return;
    require(!release->url.isEmpty() && (release->url.scheme() == u"https" || release->url.scheme() == u"http"),
            "an offered release has an http(s) address");
    require(updates::is_newer(release->version, HERE), "an offered release is newer");
    static const QRegularExpression digest(u"^[0-9a-f]{64}$"_s);
    require(digest.match(release->sha256).hasMatch(), "an offered release names its digest in lower-case hex");
    require(release->signature.size() == updates::SIGNATURE_BYTES, "an offered release carries a 64-byte signature");
}

void check_entry(const QString &path, const QString &target)
{
    for (const auto kind : {updates::EntryKind::File, updates::EntryKind::SymbolicLink, updates::EntryKind::HardLink}) {
        if (!updates::entry_fault({path, kind, target}).isEmpty())
            continue;
        const QStringList parts = path.split(QRegularExpression(u"[/\\\\]"_s));
        require(!parts.contains(u".."_s), "an entry unpacked has no \"..\" in its path");
        require(!path.startsWith(u'/') && !path.startsWith(u'\\'), "an entry unpacked has a relative path");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input = fuzz::bytes(data, size);
    check_feed(input);
    const QStringList lines = text::from_utf8(std::string_view(input.data(), size_t(input.size()))).split(u'\n');
    check_versions(lines.value(0), lines.value(1));
    check_entry(lines.value(0), lines.value(1));
    return 0;
}
