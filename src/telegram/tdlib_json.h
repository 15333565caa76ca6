#pragma once

#include "core/common/json.h"

#include <QByteArray>
#include <QString>

#include <string_view>

// Reading TDLib's objects: a missing or mistyped field reads as empty, so an answer of an
// unexpected shape gives empty values instead of a crash.
namespace marlinde::telegram::tdlib_json {

// The member if it is an object, else nullptr.
const json::Value *object_member(const json::Value &object, std::string_view key);
// The member if it is an array, else nullptr.
const json::Value *array_member(const json::Value &object, std::string_view key);
// The object's "@type"; empty for nullptr.
QByteArray type_of(const json::Value *object);
QByteArray type_of(const json::Value &object);
QString text_of(const json::Value &object, std::string_view key);
// Ids are JSON numbers; int64 values such as option values and orders are JSON strings.
qint64 int_of(const json::Value &object, std::string_view key);
bool bool_of(const json::Value &object, std::string_view key, bool otherwise = false);

} // namespace marlinde::telegram::tdlib_json
