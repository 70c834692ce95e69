/*
 * Keeps one process-wide formatter whose zone is fixed when it is first made, and a replaceable
 * clock shared by every caller. now() reads the replacement under a mutex, falling back to the
 * current UTC time.
 */
#include "DateUtility.h"

#include <QLocale>

#include <mutex>

namespace orvantix {

namespace {

std::mutex clockMutex;
std::function<QDateTime()>& clock()
{
    static std::function<QDateTime()> current;
    return current;
}

} // namespace

DateUtility::DateUtility()
    : m_zone(QTimeZone::systemTimeZone())
{
}

DateUtility& DateUtility::shared()
{
    static DateUtility utility;
    return utility;
}

void DateUtility::setClock(std::function<QDateTime()> replacement)
{
    std::lock_guard lock(clockMutex);
    clock() = std::move(replacement);
}

QDateTime DateUtility::now() const
{
    std::lock_guard lock(clockMutex);
    // An empty function falls back to the system clock, so setClock with an empty function
    // restores it.
    return clock() ? clock()() : QDateTime::currentDateTimeUtc();
}

QDateTime DateUtility::local(const QDateTime& moment) const
{
    return moment.toTimeZone(m_zone);
}

QString DateUtility::format(const QDateTime& moment, const QString& pattern) const
{
    return QLocale().toString(local(moment), pattern);
}

QString DateUtility::nextYearString() const
{
    // The moment is converted to the stored zone before the year is added, so the year is counted
    // in that zone's calendar.
    return format(local(now()).addYears(1), QStringLiteral("yyyy"));
}

} // namespace orvantix
