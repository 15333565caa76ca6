/*
 * Picks the close question from the two flags. The combined case is tested first, since either
 * single test would also match it.
 */
#include "core/updates/close_question.h"

using namespace Qt::StringLiterals;

namespace marlinde::updates {

std::optional<QString> close_question(WorkUnderWay work)
{
    if (work.run && work.update)
        return u"Сейчас выполняется прогон и скачивается обновление. Всё равно закрыть и прервать загрузку?"_s;
    if (work.update)
        return u"Сейчас скачивается обновление — закрыть и прервать загрузку?"_s;
    if (work.run)
        return u"Сейчас выполняется прогон. Всё равно закрыть?"_s;
    return std::nullopt;
}

} // namespace marlinde::updates
