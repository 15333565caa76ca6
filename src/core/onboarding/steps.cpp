/*
 * Holds the first-start wizard's data and checks. steps builds the five-step list once, the first
 * time it is called, and returns the same list afterwards. shrink_factor picks how much a
 * screenshot is scaled down to fit the canvas. identity_error validates a typed key pair and
 * reports only the first problem it finds.
 */
#include "core/onboarding/steps.h"

#include "core/common/text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::onboarding {

namespace {

// A hash shorter than this was not copied whole.
constexpr qsizetype HASH_MIN_LENGTH = 16;

// Only ASCII 0–9 count, and an empty text is rejected.
bool only_digits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

const QList<Step> &steps()
{
    // Only step 1 has a crop box and a link. Steps 2 and 4 have no marks.
    static const QList<Step> all = {
        {u"Шаг 1 из 5. Откройте "_s + SITE_HOST,
         u"Программе нужны два ключа от Telegram. Они выдаются один раз и\n"
         u"бесплатно. Откройте "_s
             + SITE_HOST
             + u" и введите свой номер телефона —\n"
               u"тот же, под которым вы сидите в Telegram."_s,
         Scheme::Phone, u"step1-phone.png"_s, Box{48, 268, 660, 556},
         {{{12, 162, 412, 194}, u"ваш номер"_s}, {{12, 232, 76, 272}, u"затем сюда"_s}}, SITE_ADDRESS},
        {u"Шаг 2 из 5. Введите код подтверждения"_s,
         u"Код придёт не в SMS, а в само приложение Telegram — в чат «Telegram».\n"
         u"Впишите его в поле на сайте и нажмите Sign in."_s,
         Scheme::Code, u"step2-code.png"_s, std::nullopt, {}, {}},
        {u"Шаг 3 из 5. Зайдите в API development tools"_s,
         u"После входа откроется список разделов. Нужен самый первый —\n"
         u"«API development tools»."_s,
         Scheme::Tools, u"step3-tools.png"_s, std::nullopt, {{{8, 8, 260, 34}, u"этот раздел"_s}}, {}},
        {u"Шаг 4 из 5. Создайте приложение"_s,
         u"Заполните App title и Short name — подойдёт любое латинское слово,\n"
         u"например invites. Остальные поля можно не трогать.\n"
         u"Нажмите Create application."_s,
         Scheme::Create, u"step4-create.png"_s, std::nullopt, {}, {}},
        {u"Шаг 5 из 5. Скопируйте ключи сюда"_s,
         u"Откроется страница с двумя значениями: App api_id (число) и\n"
         u"App api_hash (длинная строка). Впишите их в поля ниже."_s,
         Scheme::Keys, u"step5-keys.png"_s, std::nullopt,
         {{{8, 8, 420, 40}, u"api_id"_s}, {{8, 60, 420, 92}, u"api_hash"_s}}, {}},
    };
    return all;
}

int shrink_factor(QSize picture)
{
    // Factors 1 to MAX_SHRINK - 1 are tried in turn. For 1300×600: 1300 > 640 at factor 1, 650 >
    // 640 at 2, and at 3 the size is 433×200, which fits, so the result is 3. If none of them
    // fits, MAX_SHRINK is returned without checking it.
    for (int factor = 1; factor < MAX_SHRINK; ++factor)
        if (picture.width() / factor <= CANVAS_W && picture.height() / factor <= SHOT_MAX_H)
            return factor;
    return MAX_SHRINK;
}

QString identity_error(const Identity &typed)
{
    // The id is checked first, so a bad id hides any problem with the hash.
    if (!only_digits(typed.api_id.trimmed()))
        return u"api_id — это число, например 1234567"_s;
    // The trimmed hash's text::code_points count must reach HASH_MIN_LENGTH (16).
    if (text::code_points(typed.api_hash.trimmed()) < HASH_MIN_LENGTH)
        return u"api_hash похож на обрезанный, скопируйте целиком"_s;
    return {};
}

} // namespace marlinde::onboarding
