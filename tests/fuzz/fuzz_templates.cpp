// The template rules on any text: spin only ever shortens a text by choosing within its groups,
// has one outcome when spin_options says so and never more outcomes than it counts; substitution
// leaves no placeholder behind; missing_placeholders names a variant exactly when its name never
// changes the message; split_variants splits variants joined by separator lines into their pieces.
// The template check accounts for every brace: each belongs to a group spin expands, to a known
// placeholder, or to a warning, and the warnings lie inside the text in order.
#include "core/compose/template_check.h"
#include "core/compose/templates.h"
#include "core/common/text.h"
#include "fuzz_support.h"

#include <QRegularExpression>
#include <QSet>

using namespace marlinde;
using namespace Qt::StringLiterals;
using fuzz::require;

namespace {

constexpr int SEEDS = 4;

bool has_bare_placeholder(const QString &text)
{
    static const QRegularExpression bare(u"(?<![\\p{L}\\p{N}_])(?:NAME|USERNAME)(?![\\p{L}\\p{N}_])"_s,
                                         QRegularExpression::UseUnicodePropertiesOption);
    return bare.match(text).hasMatch();
}

void check_spin(const QString &text)
{
    const int options = compose::spin_options(text);
    require(options >= 1, "a text has at least one outcome");
    QSet<QString> outcomes;
    for (quint32 seed = 1; seed <= SEEDS; ++seed) {
        QRandomGenerator random(seed);
        const QString spun = compose::spin(text, random);
        require(spun.size() <= text.size(), "spinning never lengthens a text");
        if (!text.contains(u'|'))
            require(spun == text, "a text without alternatives stays as it is");
        outcomes.insert(spun);
    }
    require(outcomes.size() <= options, "spin has no more outcomes than spin_options counts");
}

void check_substitute(const QString &text)
{
    // Values that begin and end with letters cannot glue a placeholder together or apart.
    const compose::Values values{{u"NAME"_s, u"Анна"_s}, {u"USERNAME"_s, u"anna_k"_s}};
    const QString out = compose::substitute(text, values);
    require(!out.contains(u"{NAME}") && !out.contains(u"{USERNAME}") && !has_bare_placeholder(out),
            "substitution leaves no placeholder");

    const QString one = compose::substitute(text, {{u"NAME"_s, u"Ёж"_s}});
    const QString other = compose::substitute(text, {{u"NAME"_s, u"Ёлка"_s}});
    const bool mentions = compose::missing_placeholders({text}).isEmpty();
    require(mentions == (one != other), "a variant misses the name exactly when the name never shows");
}

void check_variants(const QString &text)
{
    const QStringList variants = compose::split_variants(text);
    for (const QString &variant : variants)
        require(!variant.isEmpty() && variant == variant.trimmed(), "a variant is trimmed and not empty");
    // A variant whose trimmed edge looks like a separator line splits again, alone or joined.
    QStringList pieces;
    for (const QString &variant : variants)
        pieces << compose::split_variants(variant);
    require(compose::split_variants(variants.join(u"\n---\n"_s)) == pieces,
            "variants joined by separator lines split into their own pieces");
    if (!variants.isEmpty()) {
        QRandomGenerator random(7);
        const QString message = compose::render(variants, {{u"NAME"_s, u"Анна"_s}}, random);
        require(!message.contains(u"{NAME}"), "a rendered message has its name");
    }
    require(compose::missing_placeholders(variants).size() <= variants.size(), "each variant is named once at most");
}

void check_warnings(const QString &text)
{
    const QList<compose::Warning> warnings = compose::check_template(text, false);
    const qsizetype length = text::code_points(text);
    qsizetype previous = 0;
    qsizetype opened = 0;
    qsizetype closed = 0;
    for (const compose::Warning &warning : warnings) {
        require(warning.position >= previous && warning.position < length, "warnings lie in the text, in order");
        require(warning.line >= 1 && warning.column >= 1 && warning.column <= warning.position + 1,
                "lines and columns count from 1");
        previous = warning.position;
        const compose::Problem problem = warning.problem;
        opened += problem == compose::Problem::Unclosed || problem == compose::Problem::Nested
                  || problem == compose::Problem::NotAGroup || problem == compose::Problem::UnknownPlaceholder;
        closed += problem == compose::Problem::Stray || problem == compose::Problem::Nested
                  || problem == compose::Problem::NotAGroup || problem == compose::Problem::UnknownPlaceholder;
    }
    // Alternatives hold no braces, so spin removes exactly the braces of its groups.
    QRandomGenerator random(1);
    const QString spun = compose::spin(text, random);
    const qsizetype groups = text.count(u'{') - spun.count(u'{');
    const qsizetype known = text.count(u"{NAME}"_s) + text.count(u"{USERNAME}"_s);
    require(text.count(u'{') == groups + known + opened, "every opening brace is a group's, a placeholder's or warned of");
    require(text.count(u'}') == groups + known + closed, "every closing brace is a group's, a placeholder's or warned of");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input = fuzz::bytes(data, size);
    const QString text = text::from_utf8(std::string_view(input.data(), size_t(input.size())));
    check_spin(text);
    check_substitute(text);
    check_variants(text);
    check_warnings(text);
    return 0;
}
