#include "support/qt_printers.h"

void PrintTo(const QString &value, std::ostream *out)
{
    *out << '"' << value.toStdString() << '"';
}

void PrintTo(const QByteArray &value, std::ostream *out)
{
    // Bytes as text, with what is not printable ASCII or UTF-8 shown escaped.
    *out << '"';
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n')
            *out << "\\n\n"; // the break is kept, so a long text stays readable
        else if (byte == '"' || byte == '\\')
            *out << '\\' << c;
        else if (byte < 0x20 || byte == 0x7F)
            *out << "\\x" << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 0xF];
        else
            *out << c;
    }
    *out << '"';
}

void PrintTo(const QStringList &value, std::ostream *out)
{
    *out << '[';
    for (qsizetype i = 0; i < value.size(); ++i)
        *out << (i ? ", " : "") << '"' << value[i].toStdString() << '"';
    *out << ']';
}
