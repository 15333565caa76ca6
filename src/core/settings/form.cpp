/*
 * Turns stored settings into an editable text form and back. initial_form fills each field, in
 * fields() order, from the settings or from its fallback. first_bad_number checks the number
 * fields of an edited form. store writes the form back; it expects a form that first_bad_number
 * has passed, since a bad number is saved as 0.
 */
#include "core/settings/form.h"

#include "core/classify/prompts.h"

using namespace Qt::StringLiterals;

namespace marlinde::settings {

namespace {

// Only the three number settings, the model and the description have a fallback; any other key
// starts as empty text.
QString fallback_of(std::string_view key)
{
    if (key == config::MIN_DELAY_SECONDS.name)
        return QString::number(config::DEFAULT_MIN_DELAY);
    if (key == config::MAX_DELAY_SECONDS.name)
        return QString::number(config::DEFAULT_MAX_DELAY);
    if (key == config::DAILY_LIMIT.name)
        return QString::number(config::DEFAULT_DAILY_LIMIT);
    if (key == config::OPENROUTER_MODEL.name)
        return config::DEFAULT_OPENROUTER_MODEL;
    if (key == config::OPENROUTER_ABOUT.name)
        return classify::DEFAULT_ABOUT;
    return {};
}

// Only these two keys treat a stored blank as unset; a blank stored number or key stays blank in
// the form.
bool blank_takes_fallback(std::string_view key)
{
    return key == config::OPENROUTER_MODEL.name || key == config::OPENROUTER_ABOUT.name;
}

QString initial_text(const config::Settings &settings, std::string_view key)
{
    if (!settings.contains(key))
        return fallback_of(key);
    const QString stored = settings.text(key);
    // For example, a stored empty model shows DEFAULT_OPENROUTER_MODEL, while a stored empty
    // sender name shows empty.
    return blank_takes_fallback(key) && stored.isEmpty() ? fallback_of(key) : stored;
}

} // namespace

const QList<Field> &fields()
{
    static const QList<Field> all = {
        {config::API_ID.name, u"api_id"_s},
        {config::API_HASH.name, u"api_hash"_s, true},
        {config::MIN_DELAY_SECONDS.name, u"Пауза между людьми, от (с)"_s, false, true},
        {config::MAX_DELAY_SECONDS.name, u"Пауза между людьми, до (с)"_s, false, true},
        {config::DAILY_LIMIT.name, u"Мягкий дневной лимит"_s, false, true},
        {config::OPENROUTER_KEY.name, u"Ключ OpenRouter"_s, true},
        {config::OPENROUTER_MODEL.name, u"Модель для типов"_s},
        {config::OPENROUTER_ABOUT.name, u"Чем вы занимаетесь"_s},
        {config::OPENROUTER_COMPANY.name, u"Ваша компания (через запятую)"_s},
        {config::SENDER_NAME.name, u"Ваше имя в письме"_s},
        {config::SENDER_INTRO.name, u"Кто вы (после «я …»)"_s},
    };
    return all;
}

Form initial_form(const config::Settings &settings)
{
    Form form;
    for (const Field &field : fields())
        form.texts.insert(field.name(), initial_text(settings, field.key));
    form.gender = settings.get(config::SENDER_GENDER) == FEMALE ? FEMALE : MALE;
    return form;
}

std::optional<QString> first_bad_number(const Form &form)
{
    // Fields are tried in display order, so the reported key is the topmost bad one; text fields
    // are not checked.
    for (const Field &field : fields()) {
        if (field.number && !config::whole_number(form.texts.value(field.name())))
            return field.name();
    }
    return std::nullopt;
}

void store(config::Settings &settings, const Form &form)
{
    settings.set(config::SENDER_GENDER, form.gender);
    for (const Field &field : fields()) {
        // Text is trimmed before both the number parse and the text store, so " 30 " is saved as
        // 30.
        const QString text = form.texts.value(field.name()).trimmed();
        if (field.number)
            settings.set_integer(field.key, config::whole_number(text).value_or(0));
        else
            settings.set_text(field.key, text);
    }
    // The upper pause may exceed int by one: it is stored as the wider number it is.
    const auto [low, high] = config::delay_range(settings);
    // delay_range reads back the pauses the loop just wrote, so it must run after the loop; its
    // corrected pair then replaces both values.
    settings.set_value(config::MIN_DELAY_SECONDS.name, json::Value(int64_t(low)));
    settings.set_value(config::MAX_DELAY_SECONDS.name, json::Value(int64_t(high)));
}

} // namespace marlinde::settings
