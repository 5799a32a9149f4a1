#include "app/Plattformwahl.h"

#include "core/Text.h"

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {
// The variable comes from outside: written out, it cannot drive the terminal.
QString angezeigt(const QByteArray& display)
{
    return escapeControls(QString::fromLocal8Bit(display));
}
} // namespace

Plattformwahl PlattformWaehlen(const Anzeigevariablen& umgebung, bool unbeaufsichtigt)
{
    if (!umgebung.qtPlattform.isEmpty())
        return {};
    if (umgebung.display.isEmpty() && umgebung.waylandDisplay.isEmpty()) {
        if (unbeaufsichtigt)
            return {"offscreen", false, false, {}};
        return {{}, false, true, {}};
    }
    if (umgebung.waylandDisplay.isEmpty())
        return {"xcb;offscreen", true, false, umgebung.display};
    if (umgebung.display.isEmpty())
        return {"wayland;offscreen", true, false, umgebung.waylandDisplay};
    // A desktop session with both: Qt picks between them as it does for every program.
    return {};
}

bool OhneBildschirm(const QString& plattformName)
{
    return plattformName == u"offscreen"_s || plattformName == u"minimal"_s;
}

QString KeineAnzeigeText(const QByteArray& display)
{
    const QString grund =
        display.isEmpty()
            ? u"Keine Anzeige: DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt."_s
            : u"Die Anzeige \""_s + angezeigt(display) + u"\" ist nicht erreichbar."_s;
    return u"quelvor: "_s + grund +
           u" Das Fenster braucht eine Anzeige; /S verarbeitet die Auftragsdatei unbeaufsichtigt "
           "ohne Fenster."_s;
}

QString AusweichText(const QByteArray& display)
{
    return u"quelvor: Die Anzeige \""_s + angezeigt(display) +
           u"\" ist nicht erreichbar; der Lauf geht ohne Fenster weiter."_s;
}

} // namespace quelvor
