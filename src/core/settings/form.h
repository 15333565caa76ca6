#pragma once

#include "core/common/config.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <string_view>

// What the settings window edits, free of widgets: its fields, what they show first, and how a
// filled form is checked and stored.
namespace marlinde::settings {

struct Field
{
    std::string_view key;
    QString label;
    bool secret = false; // masked until "показать" is ticked
    bool number = false; // must hold a whole number to be saved

    QString name() const { return QString::fromUtf8(key.data(), qsizetype(key.size())); }
};

// The fields top to bottom.
const QList<Field> &fields();

inline const QString MALE = QStringLiteral("м");
inline const QString FEMALE = QStringLiteral("ж");

// A filled form: each field's text by key, and the gender.
struct Form
{
    QHash<QString, QString> texts;
    QString gender;
};

// The form as the window opens it: each stored value as text, else its fallback (for the model
// and the description also when the stored one is blank); the gender "ж" when stored, else "м".
Form initial_form(const config::Settings &settings);

// The key of the first number field whose trimmed text is not a whole number; none when all are.
std::optional<QString> first_bad_number(const Form &form);
// Stores a form that has no bad number: the numbers as numbers, the rest as trimmed texts, and
// the pauses as delay_range corrects them.
void store(config::Settings &settings, const Form &form);

} // namespace marlinde::settings
