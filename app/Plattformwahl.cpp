/*
 * Works out which platform Qt is to try, and supplies the standard error lines for when no window
 * can appear. Programm puts a non-empty result into QT_QPA_PLATFORM just before constructing
 * QApplication and restores the user's value right after. It then asks OhneBildschirm about the
 * running platform: a screenless result despite a planned fallback means that the display could
 * not be reached. Unattended runs go on from there, others return 2.
 */
#include "app/Plattformwahl.h"

#include "core/Text.h"

#include <QByteArrayList>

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
    // A variable that is set but empty counts as not set, so the display variables decide.
    if (!umgebung.qtPlattform.isEmpty()) {
        // "xcb:option=value;wayland": the first plugin's name.
        const QByteArray plugin = umgebung.qtPlattform.split(';').first().split(':').first();
        if (OhneBildschirm(QString::fromLatin1(plugin))) {
            if (unbeaufsichtigt)
                return {};
            // The user's complete value travels along in the last field; Programm sees it filled
            // and prints screenlessPlatformText instead of the message about unset variables.
            return {{}, false, true, {}, umgebung.qtPlattform};
        }
        const QByteArray display = plugin == "xcb"                ? umgebung.display
                                   : plugin.startsWith("wayland") ? umgebung.waylandDisplay
                                   : umgebung.display.isEmpty()   ? umgebung.waylandDisplay
                                                                  : umgebung.display;
        // Qt tries the entries in order: "xcb" becomes "xcb;offscreen", so an unreachable server
        // leads to offscreen. The user's own list stays in front unchanged.
        return {umgebung.qtPlattform + ";offscreen", true, false, display, {}};
    }
    if (umgebung.display.isEmpty() && umgebung.waylandDisplay.isEmpty()) {
        if (unbeaufsichtigt)
            return {"offscreen", false, false, {}, {}};
        // The four empty fields matter: without a named platform, Programm picks KeineAnzeigeText
        // with an empty display.
        return {{}, false, true, {}, {}};
    }
    if (umgebung.waylandDisplay.isEmpty())
        return {"xcb;offscreen", true, false, umgebung.display, {}};
    // DISPLAY can only be empty here if WAYLAND_DISPLAY is set, as both earlier cases have
    // returned.
    if (umgebung.display.isEmpty())
        return {"wayland;offscreen", true, false, umgebung.waylandDisplay, {}};
    // A desktop session with both: Qt picks between them as it does for every program.
    return {};
}

bool OhneBildschirm(const QString& plattformName)
{
    // Serves the name parsed from the variable as well as the one Qt reports after the start.
    // Names must match in full, so "minimalegl" counts as having a screen.
    return plattformName == u"offscreen"_s || plattformName == u"minimal"_s;
}

QString KeineAnzeigeText(const QByteArray& display)
{
    // Empty stands for unset variables; a value means that this display was tried and failed, and
    // it is quoted in escaped form.
    const QString grund =
        display.isEmpty()
            ? u"Keine Anzeige: DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt."_s
            : u"Die Anzeige \""_s + angezeigt(display) + u"\" ist nicht erreichbar."_s;
    return u"quelvor: "_s + grund +
           u" Das Fenster braucht eine Anzeige; /S verarbeitet die Auftragsdatei unbeaufsichtigt "
           "ohne Fenster."_s;
}

QString screenlessPlatformText(const QByteArray& platform)
{
    return u"quelvor: QT_QPA_PLATFORM=\""_s + angezeigt(platform) +
           u"\" zeigt kein Fenster. Das Fenster braucht eine Anzeige; /S verarbeitet die "
           "Auftragsdatei unbeaufsichtigt ohne Fenster."_s;
}

QString AusweichText(const QByteArray& display)
{
    // Needed because a platform named by the user is tried even when both display variables are
    // empty.
    if (display.isEmpty())
        return u"quelvor: Keine Anzeige (DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt); der "
               "Lauf geht ohne Fenster weiter."_s;
    return u"quelvor: Die Anzeige \""_s + angezeigt(display) +
           u"\" ist nicht erreichbar; der Lauf geht ohne Fenster weiter."_s;
}

} // namespace quelvor
