#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

// The personal first line of an invitation, decided by fixed rules from the conversation and
// never by the model, so that it is predictable and invents nothing; and the body switched to
// the recipient's address form word for word. Written for a male sender; the sender's gender
// is applied at the end. Pure functions of their inputs: no state, no failure on odd input.
namespace marlinde::compose {

// Address forms ("ты" informal, anything else reads as "вы"), tone registers, sender genders.
inline const QString INFORMAL = QStringLiteral("ты");
inline const QString FORMAL = QStringLiteral("вы");
inline const QString CLOSE_REGISTER = QStringLiteral("свои");
inline const QString WORK_REGISTER = QStringLiteral("рабочий");
inline const QString FORMAL_REGISTER = QStringLiteral("формальный");
inline const QString MALE = QStringLiteral("м");
inline const QString FEMALE = QStringLiteral("ж");

// Person types spoken to as close people on "ты".
inline const QStringList CLOSE_KINDS = {QStringLiteral("близкие"), QStringLiteral("коллеги")};

inline constexpr int SILENT_MONTHS = 6;       // a formal contact silent this long gets a reminder
inline constexpr int LONG_SILENCE_MONTHS = 12; // anyone silent this long
inline constexpr int REAL_TALK_LINES = 6;      // non-blank lines a real conversation needs
inline constexpr qsizetype LONG_ENOUGH = 200;  // characters after which a statement waits for an answer

struct OpeningInput
{
    QString base_text;          // the rendered message, placeholders filled
    QString name = {};          // the greeting name in Cyrillic, may be empty
    QString address = FORMAL;   // "ты" or "вы"
    QString transcript = {};    // "я: ..." / "он: ..." lines, oldest first
    QStringList talk = {};      // what the person wrote about the event in group chats
    QString kind = {};          // the person type
    QString last_seen = {};     // "YYYY-MM-DD" of the dialog's last message
    QString recall = {};        // the topic of the last real conversation
    QDate today = {};           // none: today's local date, read only when the rules need it
    QString sender = MALE;      // the sender's gender
    QString intro = {};         // the sender's self-description
    QString sender_name = {};   // the sender's first name
};

struct Opening
{
    QString text; // the first line, an empty line, the body
    QString note; // what was done, in Russian, for the run log and the preview

    bool operator==(const Opening &) const = default;
};

Opening build(const OpeningInput &input);

// The tone register ("свои", "рабочий", "формальный") of an address form and a person type.
QString register_of(const QString &address, const QString &kind);
// At least two lines of theirs, two own ones and six non-blank lines in all.
bool had_real_talk(const QString &transcript);
// Whole months from the year and month of `last_seen` to today's, at least 0; days are not
// counted. None when the date cannot be read.
std::optional<int> silent_months(const QString &last_seen, const QDate &today);
// True when the person's message waits for an answer (a request, a question or a long text).
bool needs_reply(const QString &text);
// The text with every form of the other address replaced by this address's form.
QString to_address(const QString &text, const QString &address);
// The text with the sender's words in the sender's gender ("ж": female forms; else unchanged).
QString to_sender(const QString &text, const QString &sender);
// "в марте", "в октябре прошлого года", "в 2023 году"; empty for an unreadable date.
QString when_phrase(const QString &last_seen, const QDate &today);
// The small-talk question that ends the first line of an informal chat: "И ты как сам?" when the
// person asked back, "Как у тебя дела?" and the like; empty in the register "формальный".
QString small_talk(const QString &transcript, const QString &name, const QString &tone);
// The usefulness line of a register, picked by the seed so a person always gets the same one.
QString useful(const QString &tone, const QString &seed);

} // namespace marlinde::compose
