/*
 * Stamps each status text with the clock's time and hands the finished line to the list and the
 * optional echo.
 */
#include "app/StatusListe.h"

using namespace Qt::StringLiterals;

namespace quelvor {

QString StatusZeile(const QDateTime& zeitpunkt, const QString& text)
{
    // A fixed pattern, independent of the locale's separators.
    return zeitpunkt.toString(u"dd.MM.yyyy HH:mm:ss"_s) + u" - "_s + text;
}

void StatusListe::StatusAusgabe(const QString& text)
{
    if (m_liste.count() == Kapazitaet)
        m_liste.removeAt(0);
    // Built once, so the list and the echo carry the same time.
    const QString zeile = StatusZeile(m_uhr.now(), text);
    m_liste.append(zeile);
    m_liste.repaintNow();
    if (m_echo)
        m_echo->writeLine(zeile);
}

} // namespace quelvor
