#pragma once

// Which Qt platform the program starts on, decided from the environment before Qt is there,
// so that no run waits for a person who cannot see it and a stale DISPLAY does not abort.

#include <QByteArray>
#include <QString>

namespace quelvor {

struct DisplayVariables
{
    QByteArray display;        // DISPLAY
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray qtPlatform;     // QT_QPA_PLATFORM, as the user set it
};

struct PlatformChoice
{
    // For QT_QPA_PLATFORM; empty leaves Qt's own choice (or the user's).
    QByteArray platform;
    // The display may turn out unreachable: Qt then falls back to offscreen.
    bool fallBack = false;
    // No display and no "/S": the window would wait for nobody.
    bool noDisplay = false;
    // The display tried, for the messages when it cannot be reached.
    QByteArray display;
    // The platform the user named shows no window (offscreen, minimal); with ohneAnzeige.
    QByteArray screenlessPlatform;
};

// Without DISPLAY and WAYLAND_DISPLAY only an unattended run starts (offscreen); with one of
// them alone its server is tried first, offscreen second; with both Qt chooses. A platform
// the user named is tried first as well, offscreen behind it, so that a display it cannot
// reach is a warning and not an abort; a named platform that shows no window is taken like
// no display at all.
PlatformChoice choosePlatform(const DisplayVariables& environment, bool unattended);

// The platforms on which no person sees the window.
bool isHeadless(const QString& platformName);

// The line for standard error when the window cannot be shown.
QString noDisplayText(const QByteArray& display);
// The same when the platform the user named (QT_QPA_PLATFORM) shows no window.
QString screenlessPlatformText(const QByteArray& platform);
// The warning line when an unattended run goes on without the display it was given.
QString fallbackText(const QByteArray& display);

} // namespace quelvor
