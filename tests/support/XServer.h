#pragma once

// A real X server for the tests: Debian's Xvfb on a display number it picks itself
// (-displayfd), optionally with openbox as its window manager, and the X client tools
// (xdotool, xprop) run against it. Nothing here relies on a DISPLAY of the machine.

#include "support/Eventually.h"

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

namespace quelvor::test {

class XServer
{
public:
    enum class WindowManager
    {
        None,
        Openbox,
    };

    // Starts the server (and the window manager) and waits until both are ready; throws
    // std::runtime_error when one does not come up.
    explicit XServer(WindowManager wm = WindowManager::Openbox);
    // The same with a screen of that size (a small one, where windows must fit).
    XServer(WindowManager wm, QSize screen);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N"
    QString display() const { return m_display; }
    // "DISPLAY=:N", for ProgramFolder's environment.
    QString environment() const { return QStringLiteral("DISPLAY=") + m_display; }

    // Runs an X client on this display; its standard output. Throws when it fails or hangs.
    QString client(const QString& program, const QStringList& arguments) const;
    // The same, false instead of a throw when it exits with a status other than 0.
    bool tryClient(const QString& program, const QStringList& arguments,
                   QString* output = nullptr) const;

    // The ids of the visible windows whose title matches the regular expression, waiting up to
    // the time limit for at least atLeast of them (a program started on a busy machine can
    // take long to show one).
    QStringList waitForWindows(
        const QString& titlePattern, int atLeast = 1,
        std::chrono::milliseconds limit = std::chrono::milliseconds(WindowTimeoutMs)) const;
    // Of the windows, the one whose client area is not of the given size (a box beside its
    // window); empty when there is none.
    QString otherThan(const QStringList& windowIds, QSize size) const;
    // A window's client area on the screen.
    QRect geometry(const QString& windowId) const;
    // Real key presses through XTEST (xdotool key) to whatever window has the focus.
    void key(const QString& keys) const;
    // The pointer moved to a point of the screen and the left button clicked there, through
    // XTEST (xdotool), as a person does.
    void click(QPoint at) const;
    // Asks the window manager to make the window the active one, and waits until it is.
    void activate(const QString& windowId) const;
    // The window the window manager holds active (EWMH), the one its own keys act on;
    // empty when there is none.
    QString activeWindow() const;

    // What the server holds right now, for a failure message: whether the window manager
    // runs and what it said, the windows it manages, the active window, the keyboard focus,
    // the windows on the root, and of the given windows their map state and properties.
    QString describe(const QStringList& windowIds = {}) const;

private:
    void startServer();
    void startWindowManager();
    void settleKeyboard();
    QProcess m_server;
    std::unique_ptr<QProcess> m_windowManager;
    QTemporaryDir m_scratch; // the window manager's messages and its start-up mark
    QString m_display;
    QSize m_screen{1920, 1200};
};

// The text lines of a screen area: rows of the image that hold dark pixels, counted as
// separate lines where a row without any lies between them. Black text on a light list.
int inkedLines(const QImage& image, const QRect& area);

} // namespace quelvor::test
