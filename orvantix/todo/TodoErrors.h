#pragma once

#include "core/Error.h"

namespace orvantix {

// Failures of the TODO road that name no cause of their own. The description
// is the text form shown to the user.
class TODOError : public Error {
public:
    enum class Case { accessDenied, invalidSaveOption };

    static TODOError accessDenied() { return TODOError(Case::accessDenied); }
    static TODOError invalidSaveOption() { return TODOError(Case::invalidSaveOption); }

    static QString text(Case errorCase);
    static inline const QString errorDomain = QStringLiteral("orvantix.TODOError");

    Case errorCase() const noexcept { return m_case; }

private:
    explicit TODOError(Case errorCase);
    Case m_case;
};

// Failures of the reminders service: a message of its own, or a refused access.
class RemindersError : public Error {
public:
    enum class Case { generalError, accessDenied };

    static RemindersError generalError(const QString& message) { return RemindersError(Case::generalError, message); }
    static RemindersError accessDenied() { return RemindersError(Case::accessDenied, QStringLiteral("Access denied.")); }

    static inline const QString errorDomain = QStringLiteral("orvantix.RemindersError");

    Case errorCase() const noexcept { return m_case; }

private:
    RemindersError(Case errorCase, const QString& text);
    Case m_case;
};

} // namespace orvantix
