/*
 * Turns failures into text for the person or a developer. Error keeps a UTF-8 copy of its message
 * so that what() can return a pointer that lives as long as the object. The other functions read
 * an Error's own message through dynamic_cast and treat any other exception by its type or by
 * what().
 */
#include "core/common/errors.h"

#include <new>
#include <typeinfo>
#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#endif

using namespace Qt::StringLiterals;

namespace marlinde {

Error::Error(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

const char *Error::what() const noexcept
{
    return m_utf8.constData();
}

namespace {

QString demangled(const std::type_info &type)
{
#if defined(__GNUG__)
    int status = 0;
    // std::free releases the buffer __cxa_demangle allocates; when the status is not 0, the raw
    // name is used instead.
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && name)
        return QString::fromUtf8(name.get());
#endif
    return QString::fromUtf8(type.name());
}

} // namespace

QString failure_kind(const std::exception &failure)
{
    QString name = demangled(typeid(failure));
    // MSVC prefixes "class "; namespaces say nothing to the person.
    if (name.startsWith(u"class "))
        name.remove(0, 6);
    const qsizetype colons = name.lastIndexOf(u"::");
    // For example, "marlinde::RunAborted" becomes "RunAborted"; a name without "::" is kept whole.
    return colons >= 0 ? name.mid(colons + 2) : name;
}

QString failure_text(const std::exception &failure)
{
    if (const auto *own = dynamic_cast<const Error *>(&failure))
        return own->message();
    return QString::fromUtf8(failure.what());
}

QString describe_failure(const std::exception &failure)
{
    if (const auto *own = dynamic_cast<const Error *>(&failure))
        return own->message();
    if (dynamic_cast<const std::bad_alloc *>(&failure))
        return u"Программе не хватило памяти."_s;
    return u"Непредвиденная ошибка: "_s + QString::fromUtf8(failure.what());
}

} // namespace marlinde
