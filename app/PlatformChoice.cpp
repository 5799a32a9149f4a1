/*
 * Chooses the value of QT_QPA_PLATFORM from three environment variables and the run mode, and
 * words the messages for a display that is lacking or unreachable. runProgram calls choosePlatform
 * before it creates QApplication, since Qt reads the variable then. Afterwards it applies
 * isHeadless to the platform Qt really started, to notice that the offscreen fallback was taken.
 * An attended start then ends with status 2, an unattended one continues with a warning.
 */
#include "app/PlatformChoice.h"

#include "core/Text.h"

#include <QByteArrayList>

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {
// The variable comes from outside: written out, it cannot drive the terminal.
QString shown(const QByteArray& display)
{
    return escapeControls(QString::fromLocal8Bit(display));
}
} // namespace

PlatformChoice choosePlatform(const DisplayVariables& environment, bool unattended)
{
    if (!environment.qtPlatform.isEmpty()) {
        // "xcb:option=value;wayland": the first plugin's name.
        const QByteArray plugin = environment.qtPlatform.split(';').first().split(':').first();
        // For "offscreen:a=b;xcb" the two splits leave "offscreen", so only the first entry
        // decides, even if a later one could show a window.
        if (isHeadless(QString::fromLatin1(plugin))) {
            // An empty choice makes runProgram leave the variable untouched, so the user's
            // screenless platform is used as given.
            if (unattended)
                return {};
            return {{}, false, true, {}, environment.qtPlatform};
        }
        // This value only serves the messages and does not steer Qt. The prefix test also covers
        // names such as "wayland-egl"; other plugins report DISPLAY first, then WAYLAND_DISPLAY.
        const QByteArray display = plugin == "xcb"                 ? environment.display
                                   : plugin.startsWith("wayland")  ? environment.waylandDisplay
                                   : environment.display.isEmpty() ? environment.waylandDisplay
                                                                   : environment.display;
        return {environment.qtPlatform + ";offscreen", true, false, display, {}};
    }
    if (environment.display.isEmpty() && environment.waylandDisplay.isEmpty()) {
        // fallBack stays false because offscreen is the first choice here, so runProgram prints no
        // warning.
        if (unattended)
            return {"offscreen", false, false, {}, {}};
        return {{}, false, true, {}, {}};
    }
    // At least one variable is set from here on, so an empty WAYLAND_DISPLAY means that DISPLAY
    // has a value.
    if (environment.waylandDisplay.isEmpty())
        return {"xcb;offscreen", true, false, environment.display, {}};
    if (environment.display.isEmpty())
        return {"wayland;offscreen", true, false, environment.waylandDisplay, {}};
    // A desktop session with both: Qt picks between them as it does for every program.
    return {};
}

bool isHeadless(const QString& platformName)
{
    return platformName == u"offscreen"_s || platformName == u"minimal"_s;
}

QString noDisplayText(const QByteArray& display)
{
    const QString reason =
        display.isEmpty() ? u"Keine Anzeige: DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt."_s
                          : u"Die Anzeige \""_s + shown(display) + u"\" ist nicht erreichbar."_s;
    return u"quelvor: "_s + reason +
           u" Das Fenster braucht eine Anzeige; /S verarbeitet die Auftragsdatei unbeaufsichtigt "
           "ohne Fenster."_s;
}

QString screenlessPlatformText(const QByteArray& platform)
{
    return u"quelvor: QT_QPA_PLATFORM=\""_s + shown(platform) +
           u"\" zeigt kein Fenster. Das Fenster braucht eine Anzeige; /S verarbeitet die "
           "Auftragsdatei unbeaufsichtigt ohne Fenster."_s;
}

QString fallbackText(const QByteArray& display)
{
    // Reached, for instance, with QT_QPA_PLATFORM=xcb and neither display variable set: the choice
    // is "xcb;offscreen" with an empty display.
    if (display.isEmpty())
        return u"quelvor: Keine Anzeige (DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt); der "
               "Lauf geht ohne Fenster weiter."_s;
    return u"quelvor: Die Anzeige \""_s + shown(display) +
           u"\" ist nicht erreichbar; der Lauf geht ohne Fenster weiter."_s;
}

} // namespace quelvor
