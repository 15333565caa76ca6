#include "core/updates/close_question.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace marlinde::updates;
using namespace Qt::StringLiterals;

// The close names what it would break off: a run keeps its old words, a download is said to end.
TEST(CloseQuestion, NamesWhatIsUnderWay)
{
    struct Case
    {
        WorkUnderWay work;
        std::optional<QString> question;
    };
    const Case cases[] = {
        {{.run = false, .update = false}, std::nullopt},
        {{.run = true, .update = false}, u"Сейчас выполняется прогон. Всё равно закрыть?"_s},
        {{.run = false, .update = true}, u"Сейчас скачивается обновление — закрыть и прервать загрузку?"_s},
        {{.run = true, .update = true},
         u"Сейчас выполняется прогон и скачивается обновление. Всё равно закрыть и прервать загрузку?"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "run " << c.work.run << ", update " << c.work.update);
        EXPECT_EQ(close_question(c.work), c.question);
    }
}
