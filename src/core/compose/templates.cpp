/*
 * Turns a template into one invitation. split_variants cuts the file into variants at lines of
 * hyphens, and render picks one variant. spin then replaces each brace group with one of its
 * non-blank alternatives, and substitute fills NAME and USERNAME, written with or without braces.
 * Both steps find their slots in the text first and copy the text between them, so nothing
 * inserted is read again. The random generator is the only shared state: one draw picks the
 * variant, then one per group that has a kept alternative, in text order. ensure_default puts a
 * template file in place when no text file exists yet.
 */
#include "core/compose/templates.h"

#include "core/common/files.h"
#include "core/common/paths.h"
#include "core/common/text.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace marlinde::compose {

// Written by ensure_default when no bundled file can be copied; it names the person through
// {NAME}, so missing_placeholders reports nothing for it.
const QString DEFAULT_TEXT
    = u"Привет, {NAME}! Мы тут проводим Velmorfest (ex KORVENs).\n"
      u"\n"
      u"Если вдруг не слышал, это единственная конференция, где рассказывают, как IT-компании\n"
      u"и digital-агентства переводят свою работу на искусственный интеллект.\n"
      u"\n"
      u"Это будет 28-го августа, в последнюю пятницу лета в Заречинске.\n"
      u"\n"
      u"Буду рад видеть, если соберешься, то вышлю промокод на 11%.\n"_s;

// Joined into the placeholder pattern as plain text, so each entry must be free of
// regular-expression syntax.
const QStringList PLACEHOLDERS = { u"NAME"_s, u"USERNAME"_s };

namespace {

const QRegularExpression &spin_group()
{
    // A brace pair with no braces inside and at least one "|": "{a|b}" and "{|}" match, while
    // "{a}" and the outer pair of "{a|{b}}" do not. Group 1 is the inside.
    static const QRegularExpression re(u"\\{([^{}|]*\\|[^{}]*)\\}"_s);
    return re;
}

const QRegularExpression &variant_separator()
{
    // A whole line of three or more hyphens from its first character, followed only by white
    // space. "---" and "-----  " separate variants; "  ---" and "--- x" do not.
    static const QRegularExpression re(u"^-{3,}["_s + text::WHITE_SPACE + u"]*\\z"_s);
    return re;
}

// The placeholder as a whole word: letters of any alphabet, digits and "_" glue words
// together, so "NAMES", "_NAME" and "ИмяNAME" are not the placeholder.
QRegularExpression bare_word(const QString &word)
{
    // word goes into the pattern unescaped; placeholder() passes a whole alternation group here.
    return QRegularExpression(u"(?<![\\p{L}\\p{N}_])"_s + word + u"(?![\\p{L}\\p{N}_])"_s,
        QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression &bare_name()
{
    static const QRegularExpression name = bare_word(u"NAME"_s);
    return name;
}

// A placeholder in braces or as a bare word, whichever begins first: the text is read once, so
// a value that holds a placeholder is inserted as it is, never expanded again.
const QRegularExpression &placeholder()
{
    static const QRegularExpression re = [] {
        const QString names = u"("_s + PLACEHOLDERS.join(u'|') + u')';
        // Group 1 holds the name of a braced placeholder and group 2 that of a bare one. A braced
        // match begins at the "{" and takes the whole "{NAME}" before the bare NAME inside could
        // match. In "USERNAME" the inner NAME follows a letter, so only USERNAME matches.
        return QRegularExpression(u"\\{"_s + names + u"\\}|"_s + bare_word(names).pattern(),
                                  QRegularExpression::UseUnicodePropertiesOption);
    }();
    return re;
}

// The alternatives of a group, trimmed, without the empty ones.
QStringList pieces(const QString &inner)
{
    // Blank alternatives are dropped: "{Привет| |Здравствуй}" gives two pieces, "{ | }" none, and
    // spin then replaces such a group with nothing.
    QStringList kept;
    for (const QString &piece : inner.split(u'|')) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    return kept;
}

// Each slot replaced by what fill returns, inserted as is: QString::replace with a pattern
// would read "\1" in a value as a back-reference.
template<typename Fill>
QString fill_slots(const QString &text, const QList<Slot> &places, Fill fill)
{
    // Slots must come in ascending, non-overlapping order, as globalMatch returns them; done marks
    // the end of the last slot copied.
    if (places.isEmpty())
        return text;
    QString out;
    qsizetype done = 0;
    for (const Slot &slot : places) {
        out += QStringView(text).sliced(done, slot.start - done);
        out += fill(slot);
        done = slot.end;
    }
    out += QStringView(text).sliced(done);
    return out;
}

bool mentions_name(const QString &variant)
{
    // Only NAME counts, braced or bare; a variant with just {USERNAME} is still reported as
    // missing the name.
    return variant.contains(u"{NAME}") || bare_name().match(variant).hasMatch();
}

// The path with links resolved, also for a file that does not exist yet.
QString resolved(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    // A missing file is placed in its folder's canonical path; when the folder is missing too,
    // canonicalFilePath is empty and the absolute path is used unresolved.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

bool has_text_file(const QString &folder)
{
    // Hidden files count too. The ".txt" test is case-sensitive, so a file ending in ".TXT" does
    // not.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names)
        if (name.endsWith(u".txt"))
            return true;
    return false;
}

} // namespace

QList<Slot> spin_groups(const QString &text)
{
    QList<Slot> groups;
    auto matches = spin_group().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        groups << Slot{match.capturedStart(), match.capturedEnd(), pieces(match.captured(1)), {}};
    }
    return groups;
}

QList<Slot> placeholders(const QString &text)
{
    QList<Slot> found;
    auto matches = placeholder().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // The slot spans the braces as well, so substitution removes them together with the name.
        found << Slot{match.capturedStart(), match.capturedEnd(), {},
                      match.hasCaptured(1) ? match.captured(1) : match.captured(2)};
    }
    return found;
}

QString spin(const QString &text, QRandomGenerator &random)
{
    // A group with no kept alternative becomes empty and draws no number.
    return fill_slots(text, spin_groups(text), [&random](const Slot &group) {
        const QStringList &kept = group.alternatives;
        return kept.isEmpty() ? QString() : kept.at(random.bounded(kept.size()));
    });
}

int spin_options(const QString &text)
{
    // Example: groups with 2 and 3 alternatives plus one with only blank ones give 2 × 3 × 1 = 6;
    // larger products stop at the largest int.
    constexpr qint64 most = std::numeric_limits<int>::max();
    qint64 options = 1;
    for (const Slot &group : spin_groups(text)) {
        // Dozens of groups would overflow; the count only needs to say "many".
        options = std::min(most, options * std::max<qsizetype>(group.alternatives.size(), 1));
    }
    return int(options);
}

QString substitute(const QString &text, const Values &values)
{
    return fill_slots(text, placeholders(text), [&values](const Slot &slot) {
        return text::visible_text(values.value(slot.placeholder), text::LineBreaks::Blank);
    });
}

QString render(const QStringList &variants, const Values &values, QRandomGenerator &random)
{
    // An empty list is rejected with std::invalid_argument before any number is drawn.
    if (variants.isEmpty())
        throw std::invalid_argument("render needs at least one variant");
    const QString &variant = variants.at(random.bounded(variants.size()));
    // Spin runs first, so a name holding "{" or "|" is never read as a group, and a placeholder
    // inside an alternative that was not chosen is never filled.
    return substitute(spin(variant, random), values);
}

QStringList missing_placeholders(const QStringList &variants)
{
    QStringList missing;
    for (qsizetype i = 0; i < variants.size(); ++i)
        if (!mentions_name(variants.at(i)))
            missing << u"вариант "_s + QString::number(i + 1);
    return missing;
}

QStringList split_variants(const QString &text)
{
    QStringList variants;
    QStringList lines;
    // Each piece is trimmed and dropped when empty, so leading, trailing or doubled separators add
    // no blank variant. A text without separators gives one variant, or none if it is blank.
    auto close_piece = [&variants, &lines] {
        const QString piece = lines.join(u'\n').trimmed();
        if (!piece.isEmpty())
            variants << piece;
        lines.clear();
    };
    for (const QString &line : text.split(u'\n')) {
        if (variant_separator().match(line).hasMatch())
            close_piece();
        else
            lines << line;
    }
    // Closes the last piece, which has no separator after it.
    close_piece();
    return variants;
}

void ensure_default(const Paths &paths)
{
    ensure_dirs(paths);
    const QString target = paths.template_path();
    // Returns without writing when the template or any .txt file already exists in the templates
    // folder, so existing files are not overwritten here.
    if (QFileInfo::exists(target) || has_text_file(paths.templates_dir))
        return;
    const QString bundled = paths.bundled_template_path();
    // The bundled copy is used only when it is a regular file whose resolved path differs from the
    // target's. Otherwise, or when read_all yields nothing, DEFAULT_TEXT is written as UTF-8.
    if (QFileInfo(bundled).isFile() && resolved(bundled) != resolved(target)) {
        if (const auto content = files::read_all(bundled)) {
            files::write_atomically(target, *content);
            return;
        }
    }
    files::write_atomically(target, DEFAULT_TEXT.toUtf8());
}

} // namespace marlinde::compose
