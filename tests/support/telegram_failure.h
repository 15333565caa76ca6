#pragma once

#include "core/account/client.h"

#include <gtest/gtest.h>

namespace marlinde::testing {

// The TelegramError a call throws; a test failure (and a placeholder error) when it throws none.
template<typename Call>
account::TelegramError failure_of(Call &&call)
{
    try {
        call();
    } catch (const account::TelegramError &failure) {
        return failure;
    }
    ADD_FAILURE() << "no TelegramError";
    return account::TelegramError::rpc(QStringLiteral("NONE"));
}

} // namespace marlinde::testing
