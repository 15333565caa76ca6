/*
 * Turns the model's reply about one dialog into a result that holds only vocabulary values and
 * bounded texts. classify_person and classify_group each send one Question through `ask`, parse
 * the answer as JSON and read members by name. normalize maps free text onto a person type by
 * trying KINDS, then RENAMED, then TYPE_HINTS, and group_fit folds any answer onto FITS, so a
 * reply that is not JSON or lacks a member still yields a result.
 */
#include "core/classify/classification.h"

#include "core/classify/roles.h"
#include "core/classify/segments.h"
#include "core/common/text.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::classify {

namespace {

// The fallback type; classify_person also leaves the greeting name empty for it.
const QString OTHER = u"другое"_s;

// Words of a free answer that point to a type without naming it; the first row that matches wins.
struct TypeHint
{
    QStringList words;
    QString type;
};

// Order matters: an answer holding both "коллег" and "резюме" becomes "коллеги", because that row
// is tried first.
const QList<TypeHint> TYPE_HINTS = {
    { { u"коллег"_s, u"подчинён"_s }, u"коллеги"_s },
    { { u"кандидат"_s, u"соискат"_s, u"резюме"_s }, u"соискатель"_s },
    { { u"подряд"_s, u"фрилансер"_s, u"аутстафф"_s }, u"подрядчик"_s },
    { { u"агентств"_s, u"студи"_s, u"it"_s, u"ит"_s }, u"ит и digital"_s },
};

// Joins who and reason with " · ", dropping either when empty, then cuts the result to
// PERSON_WHY_LENGTH code points: a 60-point who and a 60-point reason make 123, of which 90 are
// kept.
QString joined_why(const QString &who, const QString &reason)
{
    QStringList parts;
    for (const QString &part : { who, reason })
        if (!part.isEmpty())
            parts << part;
    return text::first_code_points(parts.join(u" · "_s), PERSON_WHY_LENGTH);
}

// An answer found in FITS after trimming and lower-casing is kept as it is. "остор" is tested
// before "можн", and anything else, an empty answer included, becomes "нельзя".
QString group_fit(const QString &answered)
{
    const QString fit = answered.trimmed().toLower();
    if (FITS.contains(fit))
        return fit;
    // The skeleton echoed back ("можно|осторожно|нельзя") reads as the careful middle.
    if (fit.contains(u"остор"_s))
        return u"осторожно"_s;
    if (fit.contains(u"можн"_s))
        return u"можно"_s;
    return u"нельзя"_s;
}

} // namespace

QString normalize(const QString &answer)
{
    // Every test is for a substring without blanks, dots or quotes at its ends, so only the letter
    // case of the answer matters.
    const QString text = answer.toLower();
    // The first match wins: a text that contains a kind is that kind, even when it also holds a
    // renamed name or a hint word.
    for (const QString &kind : KINDS)
        if (text.contains(kind))
            return kind;
    for (const Renamed &renamed : RENAMED)
        if (text.contains(renamed.from))
            return renamed.to.toString();
    for (const TypeHint &hint : TYPE_HINTS) {
        const bool hinted = std::any_of(
            hint.words.begin(), hint.words.end(), [&](const QString &word) { return text.contains(word); });
        if (hinted)
            return hint.type;
    }
    return OTHER;
}

PersonResult classify_person(const Ask &ask, const QString &api_key, const QString &model,
    const QString &title, const QString &transcript, const QString &about, const QString &company,
    const QList<Example> &examples, const QString &bio)
{
    const QString answer = ask(Question {
        api_key, model, system_person(about, company, examples), person_request(title, transcript, bio) });
    const json::Document reply = parse_json(answer);

    PersonResult result;
    const QString type = member_text(reply, "type");
    // Without a `type` member (for example, when the reply was not JSON), the whole answer is
    // normalized instead.
    result.type = normalize(type.isEmpty() ? answer : type);
    // Any value that does not start with "ты", an empty one included, gives "вы".
    result.address
        = member_text(reply, "address").trimmed().toLower().startsWith(u"ты"_s) ? u"ты"_s : u"вы"_s;
    // A service, a bot or a chance chat has nobody to greet by name.
    if (result.type != OTHER)
        result.name = clean_name(member_text(reply, "name"));
    result.company = normalize_company(member_text(reply, "company"));
    // When the model names no usable company, one is taken from the chat title.
    if (result.company.isEmpty())
        result.company = title_company(title);
    result.role = normalize_role(member_text(reply, "role"));
    result.who = text::first_code_points(member_text(reply, "who").trimmed(), WHO_LENGTH);
    result.why
        = joined_why(result.who, text::first_code_points(member_text(reply, "why").trimmed(), REASON_LENGTH));
    return result;
}

GroupResult classify_group(const Ask &ask, const QString &api_key, const QString &model, const QString &title,
    const QString &transcript, const QString &about)
{
    const QString answer
        = ask(Question { api_key, model, system_group(about), group_request(title, transcript) });
    const json::Document reply = parse_json(answer);
    return {
        group_fit(member_text(reply, "fit")),
        text::first_code_points(member_text(reply, "topic"), TOPIC_LENGTH),
        text::first_code_points(member_text(reply, "tone"), TONE_LENGTH),
        text::first_code_points(member_text(reply, "why"), GROUP_WHY_LENGTH),
    };
}

} // namespace marlinde::classify
