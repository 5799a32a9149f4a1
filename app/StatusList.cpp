/*
 * Turns each status text into one time-stamped line that goes to the window's list and, if
 * present, the echo.
 */
#include "app/StatusList.h"

using namespace Qt::StringLiterals;

namespace quelvor {

QString statusLine(const QDateTime& instant, const QString& text)
{
    // A fixed pattern, independent of the locale's separators.
    return instant.toString(u"dd.MM.yyyy HH:mm:ss"_s) + u" - "_s + text;
}

void StatusList::StatusAusgabe(const QString& text)
{
    // Dropping the oldest line before appending keeps the list within Capacity.
    if (m_list.count() == Capacity)
        m_list.removeAt(0);
    const QString line = statusLine(m_clock.now(), text);
    m_list.append(line);
    m_list.repaintNow();
    if (m_echo)
        m_echo->writeLine(line);
}

} // namespace quelvor
