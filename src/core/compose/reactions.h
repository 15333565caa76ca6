#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A person's earlier answer to an invitation, from the replies to an own mention of the event
// and from what they wrote about it in group chats, sorted into a kind by marker phrases, and
// the one sentence that acknowledges it. When in doubt the result is empty: no sentence is
// better than an invented memory.
//
// A namespace of its own: "classify", "best" and "note" say little beside the other rules of
// composition.
namespace marlinde::compose::reactions {

// The kinds, earlier wins: "далеко", "занят", "передаст", "спикер", "был", "отказ", "спросил",
// "подумает", "придёт".
extern const QStringList KINDS;

struct Markers
{
    QString kind;
    QStringList phrases; // substrings of the lower-cased text with white space collapsed
};
// One row per kind, in the order of KINDS.
extern const QList<Markers> MARKS;

// The fixed names of the conference in lower case; also what the group talk is searched for.
extern const QStringList EVENT_WORDS;

// The sentence for a kind and an address form. Where "ты" depends on the recipient's gender,
// `male` and `female` hold its forms and `sentence` the one for an unknown gender (possibly
// none); elsewhere they are empty and `sentence` serves every gender. Written for a male sender.
struct Note
{
    QString kind;
    QString address;
    QString sentence;
    QString male = {};
    QString female = {};
};
extern const QList<Note> NOTES;

// True when the lower-cased text holds an event word or one of `extra` (lower-case invitation
// keys of the current text).
bool about_event(const QString &text, const QStringList &extra = {});
// The kind of one reply, or empty: an announcement (bold marks, two links) is no reply.
QString classify(const QString &text);
// The replies to own lines about the event in a transcript ("я: ..."/"он: ...", oldest first):
// at most three lines after each, up to the next own line, without the "он:" prefix.
QStringList reply_lines(const QString &transcript, const QStringList &extra = {});
// The kind found in the replies of a private conversation, or empty.
QString from_transcript(const QString &transcript, const QStringList &extra = {});
// The kind found in what the person wrote about the event in group chats, or empty.
QString from_talk(const QStringList &entries);
// The kind that comes first in KINDS; empty when none of them is one.
QString best(const QStringList &kinds);
// The sentence for a kind, address form ("ты" or "вы") and gender ("м", "ж" or empty), or
// empty when there is none.
QString note(const QString &kind, const QString &address = QStringLiteral("вы"), const QString &sex = {});

} // namespace marlinde::compose::reactions
