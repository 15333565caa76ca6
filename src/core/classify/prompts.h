#pragma once

#include <QList>
#include <QString>

// What the model is told about a person or a group chat: the two system prompts with their
// blocks, and the user messages that carry the dialog.
namespace marlinde::classify {

// The owner description whenever the setting is empty.
inline const QString DEFAULT_ABOUT = QStringLiteral(
    "Владелец аккаунта — руководитель IT-компании: разработка, аутстафф разработчиков, digital-услуги.");

// A type the owner set by hand: the dialog's display name and the person type.
struct Example
{
    QString title;
    QString type;
};

// The sentence that makes everyone of the owner's companies (names separated by commas) a
// colleague, between line breaks; empty when no company is named.
QString company_block(const QString &company);
// The owner's corrections as lines "- name -> type", at most four per type and `limit` in all,
// under a sentence that makes them the reference; empty without one.
QString examples_block(const QList<Example> &examples, qsizetype limit = 12);

// The system text for a person's dialog.
QString system_person(const QString &about, const QString &company, const QList<Example> &examples);
// The system text for a group chat or channel.
QString system_group(const QString &about);

// The user message for a person: display name, profile text and the conversation.
QString person_request(const QString &title, const QString &transcript, const QString &bio = {});
// The user message for a group chat: its name and the conversation.
QString group_request(const QString &title, const QString &transcript);

} // namespace marlinde::classify
