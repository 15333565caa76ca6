#pragma once

#include "core/classify/model_answer.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Two questions about a past conversation: what it was about in substance (asked of the model,
// weak answers thrown away), and whether the person was already invited to this very event
// (decided by rules from the marks of the invitation text). Also the greeting at the start of a
// text, so that the opening can put its own in its place.
namespace marlinde::classify {

inline constexpr int RECALL_TOKENS = 100;
inline constexpr qsizetype RECALL_TRANSCRIPT = 3000; // code points sent to the model
inline constexpr qsizetype RECALL_LENGTH = 60;
inline constexpr qsizetype RECALL_LEAST = 4;
inline constexpr qsizetype RECALL_WORDS = 7;

// The system text of the topic question; the answer is {"про": topic}.
extern const QString SYSTEM_RECALL;

// Words that carry no topic.
extern const QStringList EMPTY_RECALL_WORDS;
// Stages of negotiation rather than topics.
extern const QStringList PROCESS_RECALL;
// Social occasions not worth recalling (substrings).
extern const QStringList SOCIAL_RECALL;

// A web address, a Latin word of three or more letters, digits, dots and hyphens, or a number.
extern const QRegularExpression ANCHOR_RE;
// Marks that prove nothing, "name" and "username" among them (placeholders of a text).
extern const QStringList GENERIC_ANCHORS;
extern const QStringList EVENT_HINTS;
extern const QStringList INVITE_HINTS;

// A greeting at the very start: an optional name and comma, the greeting word (which must end
// there: "Приветствую" and "Хайп" are none), an optional name after it, the punctuation and
// blanks that follow.
extern const QRegularExpression GREETING_RE;

// The topic of the conversation, worded to follow "обсуждали", or empty: for a thin conversation
// (no question then), a weak answer, or any failure of the question. Blocking; TaskCancelled
// passes through, since a stopped question has no answer to store.
QString recall_topic(const Ask &ask, const QString &api_key, const QString &model, const QString &transcript,
                     const QString &about = {});
// True when a topic is too weak to remind a person of.
bool empty_recall(const QString &text);
// The distinctive marks of a text in lower case, in the order found, each once.
QStringList anchors(const QString &text);
// The marks that identify the event of an invitation text: its web addresses and Latin names,
// never a plain number or a generic word.
QStringList invite_keys(const QString &base_text);
// True when the lower-cased text holds one of the keys.
bool mentions_invite(const QString &text, const QStringList &keys);
// True when an own line of the transcript ("я: ...") invited the person to this event: it holds
// one of the text's keys, or an event word together with an inviting word.
bool already_invited(const QString &base_text, const QString &transcript);
// The same with the text's keys already taken.
bool already_invited(const QStringList &keys, const QString &transcript);
// The text without a greeting at its start and the white space after it; unchanged without one.
QString strip_greeting(const QString &text);

} // namespace marlinde::classify
