/*
 * Implements the program's exception type and turns any exception pointer into user or log text.
 * Both readers share one rethrow-and-catch ladder, and the Error text they pick is chosen through
 * a member-function pointer.
 */
#include "Error.h"

namespace orvantix {

Error::Error(QString domain, int code, QString description, QString debugDescription)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(description))
    , m_debugDescription(debugDescription.isEmpty() ? m_description : std::move(debugDescription))
    , m_what(m_debugDescription.toUtf8())
{
}

namespace {

QString describe(const std::exception_ptr& error, const QString& (Error::*text)() const noexcept)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return (e.*text)();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

QString describeException(const std::exception_ptr& error)
{
    return describe(error, &Error::description);
}

QString debugDescribeException(const std::exception_ptr& error)
{
    return describe(error, &Error::debugDescription);
}

} // namespace orvantix
