#pragma once

#include "telegram/client.h"

#include <gtest/gtest.h>

namespace marlinde::testing {

// The TelegramError a call throws; a test failure (and a placeholder error) when it throws none.
template<typename Call>
telegram::TelegramError failure_of(Call &&call)
{
    try {
        call();
    } catch (const telegram::TelegramError &failure) {
        return failure;
    }
    ADD_FAILURE() << "no TelegramError";
    return telegram::TelegramError::rpc(QStringLiteral("NONE"));
}

} // namespace marlinde::testing
