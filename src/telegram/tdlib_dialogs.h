#pragma once

#include "core/account/client.h"
#include "telegram/tdlib_instance.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The parts of the client's dialog reads that need no TDLib client: paging through TDLib's
// answers and judging getChat's. TdlibClient's dialog operations live in tdlib_dialogs.cpp
// with them.
//
// Threads: these hold no state; any thread may call them. A page callback runs on the
// calling thread.
namespace marlinde::telegram {

// Paging of the reads, apart from sending: each page is TDLib's (successful) answer.
// A page of a history: messages from from_message_id back (0: from the newest), newest first.
using HistoryPages = std::function<TdlibAnswer(qint64 from_message_id, int limit)>;
// The newest `limit` messages, newest first, each once.
QList<account::Message> read_history(const HistoryPages &page, int limit);
// A page of a global search; offset "" for the first.
using SearchPages = std::function<TdlibAnswer(const QString &offset, int limit)>;
// At most `limit` found messages, in TDLib's order.
QList<account::Message> read_search(const SearchPages &page, int limit);

// getChat's error answer for a chat the local database does not hold, as a peer not in the
// cache (Category::BadPeer); none for other answers.
std::optional<account::TelegramError> uncached_chat(const json::Value &answer);

} // namespace marlinde::telegram
