/*
 * Reads members of TDLib's JSON objects: each helper finds the member with json::member, checks
 * its kind, and turns an absent or mistyped one into nullptr, an empty value, 0 or the caller's
 * default.
 */
#include "telegram/tdlib_json.h"

namespace marlinde::telegram::tdlib_json {

const json::Value *object_member(const json::Value &object, std::string_view key)
{
    const json::Value *value = json::member(object, key);
    return value && value->IsObject() ? value : nullptr;
}

const json::Value *array_member(const json::Value &object, std::string_view key)
{
    const json::Value *value = json::member(object, key);
    return value && value->IsArray() ? value : nullptr;
}

QByteArray type_of(const json::Value *object)
{
    // A pointer from object_member may be null, so a chain such as type_of(object_member(x, key))
    // needs no check in between.
    if (!object)
        return {};
    const json::Value *type = json::member(*object, "@type");
    if (!type)
        return {};
    const std::string_view text = json::text_view(*type);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray type_of(const json::Value &object)
{
    return type_of(&object);
}

QString text_of(const json::Value &object, std::string_view key)
{
    const json::Value *value = json::member(object, key);
    return value ? json::to_string(*value) : QString();
}

qint64 int_of(const json::Value &object, std::string_view key)
{
    const json::Value *value = json::member(object, key);
    if (!value)
        return 0;
    // A JSON integer is taken as it is; otherwise a string "42" gives 42, and a string that is no
    // number gives 0 through toLongLong.
    if (const std::optional<qint64> number = json::integer(*value))
        return *number;
    return json::is_text(*value) ? json::to_string(*value).toLongLong() : 0;
}

bool bool_of(const json::Value &object, std::string_view key, bool otherwise)
{
    const json::Value *value = json::member(object, key);
    return value && value->IsBool() ? value->GetBool() : otherwise;
}

} // namespace marlinde::telegram::tdlib_json
