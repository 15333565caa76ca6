#pragma once

#include "core/common/errors.h"
#include "core/common/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <functional>
#include <string_view>

// What the program asks the language model and how it reads the answers; the request itself
// goes over the network in services/.
namespace marlinde::classify {

// A failure of a question to the model with a message for the person. The run that classifies
// dialogs stops on a message naming 401, 402 or the missing key and counts any other as one
// chat's failure.
class OpenRouterError final : public Error
{
public:
    using Error::Error;
};

// An answer the client could not make sense of for a reason the person need not read (a body
// that is not UTF-8 or too large, an answer cut off while it was read, no answer in time):
// counted as a failure without a line.
class UnreadableAnswer final : public Error
{
public:
    using Error::Error;
};

inline constexpr std::chrono::seconds ASK_TIMEOUT{60};
inline constexpr int ANSWER_TOKENS = 200;

// One question: a system text and a user text, with the answer budget.
struct Question
{
    QString api_key;
    QString model; // empty: the default model
    QString system;
    QString user;
    std::chrono::milliseconds timeout = ASK_TIMEOUT;
    int max_tokens = ANSWER_TOKENS;
};

// Sends a question and returns the answer text unchanged. Blocks; throws OpenRouterError, or
// another failure for what the client does not recognise.
using Ask = std::function<QString(const Question &)>;

// The body of the chat-completions request for a question, one line of UTF-8 JSON: model (the
// default one when none is given), messages [system, user], max_tokens, temperature 0 and
// reasoning switched off, in this order.
QByteArray request_body(const Question &question);

// The answer text in a chat-completions response body: the first choice's message content, or
// the last 300 characters of its reasoning when the content is blank; returned unchanged. Throws
// UnreadableAnswer for a body that is not UTF-8 and OpenRouterError for one that is not JSON or
// not of that shape.
QString answer_of(QByteArrayView body);

// The JSON object in a free answer: bare, in a fenced block (tagged "json" or not), or with prose
// around it; an empty object when there is none. Never fails.
json::Document parse_json(const QString &answer);

// A member of a parsed answer as text: absent or null is empty, a text itself, anything else
// as it is written.
QString member_text(const json::Value &answer, std::string_view key);

// True when a conversation is too thin to pay a request for: the trimmed transcript is shorter
// than `least` characters and there is no profile text at all.
bool nothing_to_read(const QString &transcript, const QString &about = {}, qsizetype least = 120);

} // namespace marlinde::classify
