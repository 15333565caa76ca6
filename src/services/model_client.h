#pragma once

#include "core/classify/model_answer.h"

// The language model over the network: one chat-completions request per question, no retries,
// no streaming.
namespace marlinde::services {

// Responses larger than this are refused before they are read whole: an answer of a few hundred
// tokens takes a few kilobytes.
inline constexpr qint64 MAX_ANSWER_BYTES = 4 * 1024 * 1024;

// Sends the question to the chat-completions endpoint of services::Service::ModelApi and returns
// the answer text unchanged. Blocks the calling thread (a pool thread, never the window thread or
// the worker's loop) in an event loop of its own for up to the question's time-out. Throws
// classify::OpenRouterError with a message for the person; classify::UnreadableAnswer when no
// answer came in time, or it was cut off, too large or not UTF-8. No error text holds the key.
QString ask(const classify::Question &question);

// ask, for the code that is handed its way of asking.
classify::Ask model_client();

} // namespace marlinde::services
