// Message texts, transcripts and model answers through the recall, invitation and greeting rules
// and the past reactions (the input is all three at once; its first line is also an invitation
// text and its own line of a transcript): nothing fails, a greeting is only ever cut from the
// front, marks and keys keep their forms, a text mentions its own keys, a topic is one question
// and within its bounds, and every kind is one of the nine.
#include "core/classify/recall.h"
#include "core/common/text.h"
#include "core/compose/reactions.h"
#include "fuzz_support.h"

#include <algorithm>

using namespace marlinde;
using namespace marlinde::classify;
using namespace Qt::StringLiterals;
using fuzz::require;

namespace {

namespace reactions = compose::reactions;

// Kinds that check_reactions lets go without a sentence from reactions::note, whatever the address
// and sex.
const QStringList WITHOUT_SENTENCE = { u"спросил"_s, u"подумает"_s };

bool is_kind(const QString &kind)
{
    // An empty kind also passes, so a text in which no reaction is recognised is not a failure.
    return kind.isEmpty() || reactions::KINDS.contains(kind);
}

void check_greeting(const QString &input)
{
    // The stripped text must be a suffix of the input. If nothing was cut, leading blanks may
    // stay, as in "  abc". If something was cut, the rest is empty or starts with a non-space.
    const QString stripped = strip_greeting(input);
    require(input.endsWith(stripped), "a greeting is only cut from the front");
    require(stripped == input || stripped.isEmpty() || !stripped.front().isSpace(),
            "no blank is left where a greeting was");
}

void check_marks(const QString &input, const QString &first_line)
{
    for (const QString &mark : anchors(input)) {
        require(text::code_points(mark) >= 2, "a mark has at least two characters");
        require(mark == mark.toLower(), "a mark is lower-cased");
    }
    // Keys come from the first line only. That is why the invitation checks below build a
    // transcript line from that same first line.
    const QStringList keys = invite_keys(first_line);
    for (const QString &key : keys) {
        require(text::code_points(key) >= 4 && !GENERIC_ANCHORS.contains(key), "a key is long and telling");
        const bool latin = std::any_of(key.begin(), key.end(), [](QChar c) { return c >= u'a' && c <= u'z'; });
        require(key.contains(u'.') || latin, "a key has a dot or a Latin letter");
    }
    // With keys present, the same line prefixed "я: " counts as an invitation already sent.
    // Prefixed "он: ", it never does, even with the same keys.
    require(keys.isEmpty() || mentions_invite(first_line, keys), "a text mentions its own keys");
    require(keys.isEmpty() || already_invited(first_line, u"я: "_s + first_line),
            "an own line with the text's keys is an invitation");
    require(!already_invited(first_line, u"он: "_s + first_line), "the other side never invites");
}

void check_topic(const QString &input)
{
    int questions = 0;
    // Ask counts its calls and answers with the whole input, so recall_topic must shape arbitrary
    // model text into a topic. It also checks the question recall_topic builds: budget, system
    // prompt, and a transcript that is a prefix of the input within RECALL_TRANSCRIPT code points.
    const Ask ask = [&](const Question &question) {
        ++questions;
        require(question.max_tokens == RECALL_TOKENS && question.system == SYSTEM_RECALL, "the recall question");
        require(input.startsWith(question.user) && text::code_points(question.user) <= RECALL_TRANSCRIPT,
                "the transcript is sent from its start, at most 3000 characters");
        return input;
    };
    const QString topic = recall_topic(ask, u"ключ"_s, {}, input);
    // Exactly one call is expected, or none when nothing_to_read judges the input too thin.
    require(questions == (nothing_to_read(input) ? 0 : 1), "a topic is one question, none for a thin talk");
    // isValidUtf16 catches a cut that falls between the two halves of a surrogate pair when the
    // answer is shortened.
    require(topic.isValidUtf16(), "a cut never splits a character");
    require(text::code_points(topic) <= RECALL_LENGTH, "a topic has at most 60 characters");
    require(topic.isEmpty() || (text::code_points(topic) >= RECALL_LEAST && !empty_recall(topic)),
            "a topic is never short or weak");
    require(topic.split(u' ', Qt::SkipEmptyParts).size() <= RECALL_WORDS, "a topic has at most 7 words");
}

void check_reactions(const QString &input, const QStringList &lines)
{
    require(is_kind(reactions::classify(input)), "a reply is of a known kind");
    require(is_kind(reactions::from_talk(lines)), "group talk is of a known kind");
    // At most the first line is passed as group talk. The bound counts "я:" anywhere in the input,
    // so two of them allow up to six reply lines.
    const QStringList replies = reactions::reply_lines(input, lines.mid(0, 1));
    require(replies.size() <= 3 * input.count(u"я:"_s), "at most three replies to each own line");
    const QString kind = reactions::from_transcript(input, lines.mid(0, 1));
    // A non-empty kind from the transcript needs at least one reply line from reply_lines with the
    // same arguments.
    require(is_kind(kind) && (kind.isEmpty() || !replies.isEmpty()), "a conversation's kind comes from replies");
    // All six address and sex pairs are tried. "придёт" may also lack a sentence, but only for
    // "ты" with no sex given.
    for (const QString &address : { u"ты"_s, u"вы"_s })
        for (const QString &sex : { u"м"_s, u"ж"_s, QString() })
            require(kind.isEmpty() || WITHOUT_SENTENCE.contains(kind)
                        || (kind == u"придёт"_s && address == u"ты"_s && sex.isEmpty())
                        || !reactions::note(kind, address, sex).isEmpty(),
                    "every kind but the asking and the thinking ones has a sentence");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input = fuzz::bytes(data, size);
    const QString text = text::from_utf8(std::string_view(input.data(), size_t(input.size())));
    // split without SkipEmptyParts gives at least one element even for empty input, so
    // lines.front() below always exists.
    const QStringList lines = text.split(u'\n');

    check_greeting(text);
    check_marks(text, lines.front());
    check_topic(text);
    check_reactions(text, lines);
    return 0;
}
