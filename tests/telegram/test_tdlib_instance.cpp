// The TDLib clients of the process, against the real, pinned libtdjson.
#include "telegram/tdlib_client.h"
#include "telegram/tdlib_instance.h"

#include "support/tdlib_testing.h"

#include <QTemporaryDir>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {
namespace {

using marlinde::testing::parameters_in;
using marlinde::testing::session_keys;

// Never freed, on purpose: a leak checker is told so.
void left_open(const void *object)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(object);
#else
    Q_UNUSED(object);
#endif
}

// Under ctest each case runs in a process of its own, so each also checks that the process
// ends cleanly after its clients are gone. This one leaves them open.
TEST(TdlibProcess, EndsCleanlyWithClientsLeftOpen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const QString first = dir.filePath(u"first"_s);
    const QString second = dir.filePath(u"second"_s);
    EXPECT_EXIT(
        {
            for (const QString &folder : {first, second}) {
                auto *open = new TdlibClient(parameters_in(folder), session_keys());
                left_open(open);
                open->is_authorized();
            }
            close_all_tdlib_clients(); // what the end of the QCoreApplication runs
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace marlinde::telegram
