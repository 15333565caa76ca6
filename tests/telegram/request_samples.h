#pragma once

#include "core/common/json.h"

#include <QString>

#include <vector>

// Every request the adapter sends, each operation in each shape it takes, with sample values
// (text with Cyrillic, an emoji, quotes and a line break, so escaping is exercised too). A
// request the adapter gains joins here, and with it the checks against the pinned library and
// its schema.
namespace marlinde::testing {

struct RequestSample
{
    const char *name; // its "@type"
    const char *variant; // what sets it apart from the others of its name
    json::Document request;
    bool synchronous = false; // also goes through td_execute
};

// Logging out and closing come last: a client takes no request after them.
std::vector<RequestSample> request_samples(const QString &session);

} // namespace marlinde::testing
