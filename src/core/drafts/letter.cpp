/*
 * Builds the letter for one recipient, turns a person's edit into a save decision, and appends
 * edits as JSON lines to the edit log. draft_for prefers a stored hand edit. Otherwise it fills
 * the placeholders and hands the result to compose::build together with the transcript, the talk
 * and the recall.
 */
#include "core/drafts/letter.h"

#include "core/account/store.h"
#include "core/common/json.h"
#include "core/common/paths.h"
#include "core/compose/opening.h"
#include "core/compose/templates.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace marlinde::drafts {

Letter draft_for(const sources::Contact &contact, const account::Record *record, const QString &base_text,
                 const QString &transcript, const account::EventTalk &talk, const runs::Sender &sender,
                 const QDate &today)
{
    // A blank stored edit counts as none, so the composed letter takes over.
    if (record) {
        const QString edited = record->draft().trimmed();
        if (!edited.isEmpty())
            return {edited, runs::HAND_EDITED};
    }
    const QString filled = compose::substitute(
        base_text, {{u"NAME"_s, runs::greeting_for(record, contact)}, {u"USERNAME"_s, contact.username}});
    compose::OpeningInput input = runs::opening_input(record, contact, filled, sender, today);
    input.transcript = transcript;
    // Without a record there is no id to look up the talk and no recall, so the opening is built
    // from the rest of the input.
    if (record) {
        input.talk = talk.texts(record->id());
        input.recall = record->recall().value_or(QString());
    }
    const compose::Opening opening = compose::build(input);
    return {opening.text, opening.note};
}

QByteArray edit_line(const QDateTime &when, const QString &who, const QString &made, const QString &edited)
{
    const auto member = [](QByteArray &out, std::string_view key, const QString &value) {
        json::append_string(out, key);
        out += ": ";
        const QByteArray utf8 = value.toUtf8();
        json::append_string(out, {utf8.constData(), size_t(utf8.size())});
    };
    // Written by hand as one object per line, so the log can be appended to without reading it
    // back.
    QByteArray line = "{";
    member(line, "when", when.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s));
    line += ", ";
    member(line, "who", who);
    line += ", ";
    member(line, "made", made);
    line += ", ";
    member(line, "edited", edited);
    line += "}\n";
    return line;
}

void log_edit(const Paths &paths, const QDateTime &when, const QString &who, const QString &made,
              const QString &edited)
{
    QFile file(paths.edits_path());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(edit_line(when, who, made, edited));
}

SaveDecision decide_save(const QString &made, const QString &edited)
{
    const QString text = edited.trimmed();
    // Compared trimmed: made "Hi " against edited "Hi" keeps the stored edit. An empty edit of an
    // empty letter also keeps, because equality is checked before emptiness.
    if (text == made.trimmed())
        return {};
    if (text.isEmpty())
        return {DraftChange::Remove, {}, false};
    return {DraftChange::Set, text, true};
}

} // namespace marlinde::drafts
