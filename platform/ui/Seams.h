#pragma once

// The seams between the program and its desktop: the clock, the pause, the modal error
// box and the end of the program. The program gets real ones; tests inject their own.

#include <QDateTime>
#include <QString>

namespace quelvor::ui {

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class Sleeper
{
public:
    virtual ~Sleeper() = default;
    virtual void sleepMs(qint32 milliseconds) = 0;
};

// Style values of a message box, as the program passes them.
inline constexpr int StyleOkOnly = 0;
inline constexpr int StyleCritical = 16;

class MessageBox
{
public:
    virtual ~MessageBox() = default;
    // Modal: returns when the box is closed. An empty title means the application's name.
    virtual void show(const QString& text, int style, const QString& title, const QString& helpFile,
                      qint32 helpContext) = 0;
};

class ProgramEnd
{
public:
    virtual ~ProgramEnd() = default;
    // Ends the program at once with the exit status. The real one never returns; one
    // that does (a test's) leaves the caller to stop on its own.
    virtual void endNow(int exitStatus) = 0;
};

// Where status lines are echoed besides the window (standard output).
class LineSink
{
public:
    virtual ~LineSink() = default;
    virtual void writeLine(const QString& line) = 0;
};

// The program-wide mouse pointer: 11 wait, 0 default.
class MousePointer
{
public:
    virtual ~MousePointer() = default;
    virtual void set(int pointer) = 0;
};

} // namespace quelvor::ui
