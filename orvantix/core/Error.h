#pragma once

#include <QString>
#include <exception>

namespace orvantix {

// The one exception type of the program. `description()` is safe to show to
// the user; `debugDescription()` is the log line and may carry more detail,
// but never a key, a request header or a request body.
class Error : public std::exception {
public:
    Error(QString domain, int code, QString description, QString debugDescription = {});

    const QString& domain() const noexcept { return m_domain; }
    int code() const noexcept { return m_code; }
    const QString& description() const noexcept { return m_description; }
    const QString& debugDescription() const noexcept { return m_debugDescription; }

    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    QString m_debugDescription;
    QByteArray m_what;
};

// The user-facing text of any exception: an Error's description, or what() of
// another standard exception.
QString describeException(const std::exception_ptr& error);
// The log's text of any exception: an Error's debug description, or what()
// of another standard exception.
QString debugDescribeException(const std::exception_ptr& error);

} // namespace orvantix
