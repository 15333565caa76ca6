#pragma once

#include "core/common/json.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// TDLib's schema as the pinned npm package ships it (tdlib-types.d.ts, TypeScript generated from
// TDLib's own scheme), read as far as a check of requests needs, and that check.
//
// The file's conventions: `_` is the JSON member "@type"; `name$Input` is the form of `name` a
// request may carry; functions are the members of the union `$Function`; int64 is
// `number | string`, bytes `string /* base64 */`.
namespace marlinde::testing {

struct SchemaField
{
    QString name; // the JSON member: "chat_id", "@type"
    QString type; // as written: "number", "ReadonlyArray<textEntity$Input>", "'formattedText'"
    bool optional = false; // marked `?`
};

// One `export type name = { ... }` block.
struct SchemaObject
{
    QString type_name; // the "@type" it carries
    std::vector<SchemaField> fields;

    const SchemaField *field(QStringView name) const;
};

class TdlibSchema
{
public:
    // Refuses a file that is too large or does not read as this format, with the line at fault.
    bool read(const QString &path, QString *error);

    // "1.8.65", from the file's first line.
    const QString &version() const { return m_version; }
    // By declared name: "draftMessage$Input", "setChatDraftMessage", "chat".
    const SchemaObject *object(QStringView name) const;
    // The declared names a union alias stands for; empty for a name that is not one.
    QStringList alternatives(QStringView name) const;
    bool is_function(QStringView name) const { return m_functions.contains(name.toString()); }
    // May go through td_execute.
    bool is_synchronous(QStringView name) const { return m_synchronous.contains(name.toString()); }

private:
    friend class SchemaReader;

    QString m_version;
    QHash<QString, SchemaObject> m_objects;
    QHash<QString, QStringList> m_unions;
    QSet<QString> m_functions;
    QSet<QString> m_synchronous;
};

// What TDLib would not take as the schema says: "@type" not a function, a member that is no
// field of its type, a value of the wrong kind, a nested object of a type requests may not
// carry there, a field without `?` missing (in the $Input types that is "@type" alone). One line
// per fault, with the member's path; empty when the request fits. "@extra", TDLib's echo tag,
// may stand beside the request's own fields.
QStringList schema_faults(const TdlibSchema &schema, const json::Value &request);

} // namespace marlinde::testing
