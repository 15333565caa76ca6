// The name rules on any display name and suggested name (the input's first line is the suggested
// name, the rest the display name): a transliteration is Cyrillic and never transliterates again,
// a gender is one of three answers, the names found in a title are known first names, and the
// trusted name is the suggestion or a name of the title.
#include "core/compose/names.h"
#include "core/common/text.h"
#include "fuzz_support.h"

using namespace marlinde;
using namespace Qt::StringLiterals;
using fuzz::require;

namespace {

bool is_cyrillic_name(const QString &name)
{
    for (const QChar c : name)
        if (c != u'-' && c.script() != QChar::Script_Cyrillic)
            return false;
    return true;
}

void check_word(const QString &word)
{
    const QString cyrillic = compose::to_cyrillic(word);
    if (!cyrillic.isEmpty()) {
        require(text::code_points(cyrillic) >= 2, "a transliterated name has two letters at least");
        require(is_cyrillic_name(cyrillic), "a transliterated name is written in Cyrillic");
        require(!cyrillic[0].isLower(), "a transliterated name begins with a capital");
        require(compose::to_cyrillic(cyrillic).isEmpty(), "a Cyrillic name is not transliterated again");
    }
    const QString stripped = compose::strip_trim(word);
    require(word.contains(stripped), "stripping keeps a part of the word");
    require(stripped.isEmpty()
                || (!compose::TRIM.contains(stripped.front()) && !compose::TRIM.contains(stripped.back())),
            "a stripped word has no trimmed characters at its ends");
    if (compose::is_first_name(word))
        require(!word.trimmed().isEmpty(), "a first name is not blank");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input = fuzz::bytes(data, size);
    const QString text = text::from_utf8(std::string_view(input.data(), size_t(input.size())));
    const qsizetype line_end = text.indexOf(u'\n');
    const QString name = line_end < 0 ? text : text.first(line_end);
    const QString title = line_end < 0 ? QString() : text.sliced(line_end + 1);

    const QString gender = compose::gender(name);
    require(gender.isEmpty() || gender == u"м" || gender == u"ж", "a gender is м, ж or unknown");

    const QStringList found = compose::in_title(title);
    for (const QString &seen : found)
        require(compose::is_first_name(seen), "a name found in a title is a known first name");

    const QString trusted = compose::trusted(name, title);
    require(trusted.isEmpty() == name.trimmed().isEmpty(), "there is a trusted name exactly when one was suggested");
    if (trusted != name.trimmed()) {
        const bool from_title = std::any_of(found.begin(), found.end(), [&](const QString &seen) {
            return seen.toLower() == trusted.toLower() && compose::gender(seen) != gender;
        });
        require(from_title, "a trusted name other than the suggestion is a name of the title of the other gender");
    }

    check_word(name);
    for (const QString &word : title.split(u' ', Qt::SkipEmptyParts))
        check_word(word);
    return 0;
}
