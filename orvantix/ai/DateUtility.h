#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <functional>

namespace orvantix {

// Formats the date texts of the TODO prompt: in the time zone that was
// current when the utility was created, with the user's locale (the default
// QLocale) at the moment of formatting. One process-wide instance.
class DateUtility {
public:
    static DateUtility& shared();

    // The moment of a build.
    QDateTime now() const;
    // `moment` in the utility's zone, formatted with a Qt date pattern.
    QString format(const QDateTime& moment, const QString& pattern) const;
    // The year one calendar year from now ("yyyy").
    QString nextYearString() const;
    // `moment` in the utility's zone, for calendar arithmetic.
    QDateTime local(const QDateTime& moment) const;

    // Replaces the clock (tests); an empty function restores the system one.
    static void setClock(std::function<QDateTime()> clock);

private:
    DateUtility();
    QTimeZone m_zone;
};

} // namespace orvantix
