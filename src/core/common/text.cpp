/*
 * Helpers for text taken from outside the program, each working on its own. It measures and cuts
 * text by code points, cleans text down to its visible characters, lower-cases quickly, picks
 * Russian plural forms, decodes UTF-8 and quotes CSV fields. visible_text decides what to keep
 * with three private tests run in a fixed order: line break, then tab, then hidden. lower falls
 * back to QString::toLower whenever it meets a character outside its quick range.
 */
#include "core/common/text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::text {

qsizetype code_points(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair counts once; an unpaired surrogate counts as one on its own. For
        // example, "a😀" is three UTF-16 units and two code points.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QString first_code_points(QStringView text, qsizetype n)
{
    qsizetype i = 0;
    // A pair moves i by two, so the cut never lands inside one. An n of zero or less gives an
    // empty text, and an n past the end gives the whole text.
    for (qsizetype taken = 0; taken < n && i < text.size(); ++taken) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++i;
    }
    return text.first(i).toString();
}

QString last_code_points(QStringView text, qsizetype n)
{
    qsizetype i = text.size();
    for (qsizetype taken = 0; taken < n && i > 0; ++taken) {
        // Walks back from the end, taking a low surrogate together with the high one before it.
        if (text[i - 1].isLowSurrogate() && i - 2 >= 0 && text[i - 2].isHighSurrogate())
            --i;
        --i;
    }
    return text.sliced(i).toString();
}

bool is_blank(QStringView text)
{
    return text.trimmed().isEmpty();
}

namespace {

constexpr char32_t ZERO_WIDTH_NON_JOINER = 0x200C;
constexpr char32_t ZERO_WIDTH_JOINER = 0x200D;

// Tag characters spell the subdivision flags after a black flag (England, Scotland, Wales).
bool is_emoji_tag(char32_t c)
{
    return c >= 0xE0020 && c <= 0xE007F;
}

bool is_joiner(char32_t c)
{
    return c == ZERO_WIDTH_NON_JOINER || c == ZERO_WIDTH_JOINER || is_emoji_tag(c);
}

bool is_line_break(char32_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// Bidirectional controls, zero-width spaces, soft hyphens, byte-order marks and the like: format
// characters nobody sees, which can reorder or hide what stands around them.
bool is_hidden(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    // Format characters are hidden unless they are joiners; control characters and lone surrogates
    // are hidden too. Line breaks and tabs are controls as well, but visible_text tests for them
    // before it asks this.
    if (category == QChar::Other_Format)
        return !is_joiner(c);
    return category == QChar::Other_Control || category == QChar::Other_Surrogate;
}

} // namespace

QString visible_text(QStringView text, LineBreaks breaks)
{
    const char16_t line_break = breaks == LineBreaks::Keep ? u'\n' : u' ';
    QString out;
    out.reserve(text.size());
    bool seen = false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        // An unpaired high surrogate stays one unit wide and is then dropped as Other_Surrogate.
        if (QChar::isHighSurrogate(c) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (is_line_break(c)) {
            // "\r\n" is one break.
            if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
                ++width;
            out += QChar(line_break);
        } else if (c == u'\t') {
            out += u' ';
        } else if (!is_hidden(c)) {
            // Copies the original one or two units, so a kept pair stays whole.
            out += text.sliced(i, width);
            seen = seen || !(QChar::isSpace(c) || is_joiner(c));
        }
        i += width;
    }
    return seen ? out : QString();
}

bool contains_any(QStringView text, const QStringList &words)
{
    // An empty word is skipped because every text contains the empty string.
    return std::any_of(words.begin(), words.end(),
                       [&](const QString &word) { return !word.isEmpty() && text.contains(word); });
}

QString strip(const QString &text, QStringView chars)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && chars.contains(text[begin]))
        ++begin;
    while (end > begin && chars.contains(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

namespace {

// A character the quick lower case knows: ASCII and the Cyrillic letters of U+0400..U+045F. Its
// lower case is one character of the same range.
bool lowers_quickly(char16_t c)
{
    return c < 0x80 || (c >= 0x400 && c <= 0x45F);
}

char16_t quick_lower(char16_t c)
{
    // Each branch maps into the lower-case range: U+0410..U+042F become U+0430..U+044F, and
    // U+0400..U+040F become U+0450..U+045F (Ё U+0401 becomes ё U+0451).
    if (c >= 'A' && c <= 'Z')
        return c + ('a' - 'A');
    if (c >= 0x410 && c <= 0x42F) // А..Я
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) // Ѐ..Џ, Ё among them
        return c + 0x50;
    return c;
}

} // namespace

QString lower(const QString &text)
{
    const QStringView view(text);
    qsizetype first = 0;
    // Finds the first unit that would change. Any character outside the quick range hands the
    // whole text to QString::toLower.
    for (; first < view.size(); ++first) {
        const char16_t c = view[first].unicode();
        if (!lowers_quickly(c))
            return text.toLower();
        if (quick_lower(c) != c)
            break;
    }
    // Nothing changes, so the original string is returned and no copy is made.
    if (first == view.size())
        return text;
    QString lowered(text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(lowered.data());
    std::copy(view.utf16(), view.utf16() + first, out);
    // The unchanged prefix was copied; the rest is lowered unit by unit. A slow character found
    // here drops this work for toLower.
    for (qsizetype i = first; i < view.size(); ++i) {
        const char16_t c = view[i].unicode();
        if (!lowers_quickly(c))
            return text.toLower();
        out[i] = quick_lower(c);
    }
    return lowered;
}

QString capitalised(QStringView word)
{
    // The first code point is taken whole, so an initial surrogate pair is upper-cased together.
    const QString first = first_code_points(word, 1);
    return first.toUpper() + word.sliced(first.size()).toString().toLower();
}

QStringView plural(qint64 count, QStringView one, QStringView few, QStringView many)
{
    // Unsigned: the size of the lowest count does not fit in a signed one.
    const quint64 size = count < 0 ? 0 - quint64(count) : quint64(count);
    // The teens go to `many` first. For example, 112 gives 12 and so `many`, while 122 gives 2 and
    // so `few`.
    if (size % 100 >= 11 && size % 100 <= 14)
        return many;
    switch (size % 10) {
    case 1: return one;
    case 2:
    case 3:
    case 4: return few;
    default: return many;
    }
}

QString from_utf8(std::string_view utf8)
{
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // QString::fromUtf8 drops a leading UTF-8 byte-order mark, so U+FEFF is put back when the
    // input began with those bytes.
    if (utf8.starts_with("\xEF\xBB\xBF"))
        text.prepend(QChar(0xFEFF));
    return text;
}

QString csv_field(const QString &value)
{
    static const QString special = u",\"\r\n"_s;
    if (std::none_of(value.cbegin(), value.cend(), [](QChar c) { return special.contains(c); }))
        return value;
    QString quoted = value;
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u'"';
}

} // namespace marlinde::text
