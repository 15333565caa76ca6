// Arbitrary inputs through the rule-based opening (the input's fields are separated by U+001F:
// text, name, address, transcript, group talk by lines, type, last date, topic, today, sender's
// gender, self-description, sender's name): nothing fails, the body is the text without its
// greeting in the address form, word for word, and the first line opens with the register's
// greeting, naming the person by what can be seen of the name.
#include "core/classify/recall.h"
#include "core/common/text.h"
#include "core/compose/opening.h"
#include "fuzz_support.h"

using namespace marlinde;
using namespace marlinde::compose;
using namespace Qt::StringLiterals;
using fuzz::require;

namespace {

const QDate FALLBACK_TODAY(2026, 12, 17);

QString greeting_of(const QString &tone, const QString &name)
{
    if (name.isEmpty())
        return tone == FORMAL_REGISTER ? u"Добрый день!"_s : u"Привет!"_s;
    return name + (tone == FORMAL_REGISTER ? u", добрый день!"_s : u", привет!"_s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input = fuzz::bytes(data, size);
    const QString text = text::from_utf8(std::string_view(input.data(), size_t(input.size())));
    const QStringList fields = text.split(u'\x1f');
    const auto field = [&](qsizetype i) { return fields.value(i); };

    const QDate today = QDate::fromString(field(8), Qt::ISODate);
    const OpeningInput opening_input{ .base_text = field(0),
                                      .name = field(1),
                                      .address = field(2),
                                      .transcript = field(3),
                                      .talk = field(4).split(u'\n', Qt::SkipEmptyParts),
                                      .kind = field(5),
                                      .last_seen = field(6),
                                      .recall = field(7),
                                      .today = today.isValid() ? today : FALLBACK_TODAY,
                                      .sender = field(9),
                                      .intro = field(10),
                                      .sender_name = field(11) };
    const Opening opening = build(opening_input);

    const QString base_text = classify::strip_greeting(opening_input.base_text).trimmed();
    const QString body = to_address(base_text, opening_input.address);
    require(body.isEmpty() ? !opening.text.endsWith(u'\n') : opening.text.endsWith(u"\n\n"_s + body),
            "the body is the text without its greeting, in the address form, after an empty line when there is one");
    const QString tone = register_of(opening_input.address, opening_input.kind);
    const QString greeting
        = greeting_of(tone, text::visible_text(opening_input.name, text::LineBreaks::Blank).trimmed());
    require(opening.text.startsWith(greeting), "the first line opens with the register's greeting");
    require(opening.note.startsWith(tone), "the note names the register");
    require(build(opening_input) == opening, "the same input gives the same opening");
    return 0;
}
