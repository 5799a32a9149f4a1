#pragma once

#include "core/Seams.h"
#include "core/Status.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/ListBox.h"

namespace quelvor {

// The program's running record: the last 20 time-stamped lines in the window, each also
// echoed to the line sink (standard output) when one is given.
class StatusListe : public Status
{
public:
    static constexpr int Kapazitaet = 20;

    StatusListe(ui::ListBox& liste, const Clock& uhr, ui::LineSink* echo = nullptr)
        : m_liste(liste), m_uhr(uhr), m_echo(echo)
    {
    }

    void StatusAusgabe(const QString& text) override;

private:
    ui::ListBox& m_liste;
    const Clock& m_uhr;
    ui::LineSink* m_echo;
};

// "dd.mm.yyyy hh:nn:ss - " followed by the text.
QString StatusZeile(const QDateTime& zeitpunkt, const QString& text);

} // namespace quelvor
