// Model answers and display names through the cleaning rules and both classifications (the input
// is the model's answer; its first line is also the display name, the next three the owner
// description, the company setting and the profile text, and all lines in pairs the manual
// examples): one question each, a type, address and fit always of the vocabulary, and every text
// within its length, cut between code points.
#include "core/classify/classification.h"
#include "core/classify/roles.h"
#include "core/classify/segments.h"
#include "core/common/text.h"
#include "fuzz_support.h"

#include <algorithm>

using namespace marlinde;
using namespace marlinde::classify;
using namespace Qt::StringLiterals;
using fuzz::require;

namespace {

// Validity is checked first, so a cut that leaves half a surrogate pair fails with its own message
// before code points are counted.
void require_length(const QString &value, qsizetype most, const char *property)
{
    require(value.isValidUtf16(), "a cut never splits a character");
    require(text::code_points(value) <= most, property);
}

// An empty role is accepted; any other must be a generic position or the canonical role of some
// ROLES row.
bool is_known_role(const QString &role)
{
    if (role.isEmpty() || GENERIC_ROLES.contains(role))
        return true;
    return std::any_of(ROLES.begin(), ROLES.end(), [&](const RoleSynonyms &row) { return row.role == role; });
}

// Each cleaning rule runs on the raw text. The result of looks_like_role is discarded: it is
// called only so that arbitrary input reaches it.
void check_rules(const QString &text)
{
    require(KINDS.contains(normalize(text)), "normalize gives a person type");
    require(is_known_role(known_role(text)), "a known role is a canonical role or a generic position");
    require_length(normalize_role(text), ROLE_LENGTH, "a role has at most 24 characters");
    require_length(normalize_company(text), COMPANY_LENGTH, "a company has at most 32 characters");
    require_length(title_company(text), COMPANY_LENGTH, "a company from a title has at most 32 characters");
    require_length(clean_name(text), NAME_LENGTH, "a greeting name has at most 24 characters");
    looks_like_role(text);
}

QList<Example> examples_of(const QStringList &lines)
{
    QList<Example> examples;
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2)
        examples.append({ lines[i], lines[i + 1] });
    return examples;
}

// The Ask captures the answer and the counter by reference, so both must outlive it; each caller
// keeps them alive for the single classify call.
Ask answering(const QString &answer, int &questions)
{
    return [&answer, &questions](const Question &question) {
        ++questions;
        require(question.max_tokens == ANSWER_TOKENS && question.timeout == ASK_TIMEOUT,
            "a classification asks with the default budget and time-out");
        return answer;
    };
}

// lines.value returns an empty string past the end, so short inputs pass empty display names and
// settings.
void check_person(const QString &answer, const QStringList &lines, const QList<Example> &examples)
{
    int questions = 0;
    const PersonResult person = classify_person(answering(answer, questions), u"ключ"_s, {}, lines.value(0),
        answer, lines.value(1), lines.value(2), examples, lines.value(3));
    require(questions == 1, "a person is one question");
    require(KINDS.contains(person.type), "a person's type is one of the eight");
    require(person.address == u"ты"_s || person.address == u"вы"_s, "the address form is ты or вы");
    require(person.type != u"другое"_s || person.name.isEmpty(), "\"другое\" has no greeting name");
    require_length(person.name, NAME_LENGTH, "a greeting name has at most 24 characters");
    require_length(person.company, COMPANY_LENGTH, "a company has at most 32 characters");
    require_length(person.role, ROLE_LENGTH, "a role has at most 24 characters");
    require_length(person.who, WHO_LENGTH, "who has at most 60 characters");
    require_length(person.why, PERSON_WHY_LENGTH, "a person's why has at most 90 characters");
}

void check_group(const QString &answer, const QStringList &lines)
{
    int questions = 0;
    const GroupResult group
        = classify_group(answering(answer, questions), u"ключ"_s, {}, lines.value(0), answer, lines.value(1));
    require(questions == 1, "a group is one question");
    require(FITS.contains(group.fit), "a group's fit is one of the three");
    require_length(group.topic, TOPIC_LENGTH, "a topic has at most 40 characters");
    require_length(group.tone, TONE_LENGTH, "a tone has at most 20 characters");
    require_length(group.why, GROUP_WHY_LENGTH, "a group's why has at most 60 characters");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input = fuzz::bytes(data, size);
    // Arbitrary bytes are decoded as UTF-8; the same answer then serves as the model reply, and
    // its lines serve as the other inputs.
    const QString answer = text::from_utf8(std::string_view(input.data(), size_t(input.size())));
    const QStringList lines = answer.split(u'\n');

    check_rules(answer);
    check_rules(lines.value(0));

    const QList<Example> examples = examples_of(lines);
    const QString block = examples_block(examples);
    // An empty block passes; otherwise at most 14 newline characters are allowed.
    require(block.isEmpty() || block.count(u'\n') - 2 <= 12, "the examples block has at most 12 lines");

    check_person(answer, lines, examples);
    check_group(answer, lines);
    return 0;
}
