#pragma once

// What the desktop offers the program besides its window: the modal message box, the
// program-wide mouse pointer, the end of the program, and a second place for status lines.

#include <QString>

namespace quelvor::ui {

class MessageBox
{
public:
    // Style values, as the program adds them up.
    static constexpr int OkOnly = 0;
    static constexpr int Critical = 16;

    virtual ~MessageBox() = default;
    // Modal: returns when the box is closed. An empty title means the application's name.
    virtual void show(const QString& text, int style, const QString& title, const QString& helpFile,
                      qint32 helpContext) = 0;
};

class ProgramEnd
{
public:
    virtual ~ProgramEnd() = default;
    // Ends the program at once with the exit status. The real one never returns; one that
    // does (a test's) leaves the caller to stop on its own.
    virtual void endNow(int exitStatus) = 0;
};

class MousePointer
{
public:
    // Pointer values.
    static constexpr int Default = 0;
    static constexpr int Wait = 11;

    virtual ~MousePointer() = default;
    virtual void set(int pointer) = 0;
};

// Where status lines go besides the window (standard output).
class LineSink
{
public:
    virtual ~LineSink() = default;
    virtual void writeLine(const QString& line) = 0;
};

} // namespace quelvor::ui
