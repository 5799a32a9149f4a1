#pragma once

// The desktop's seams as they really are: boxes on screen or on standard error, the end of
// the process, the status echo on standard output and Qt's mouse pointer.

#include "platform/ui/Desktop.h"

#include <QPointer>
#include <QWidget>

namespace quelvor::ui::qt {

// The box on screen: stop icon for style 16, OK only, a help button when a help file is given.
class QtMessageBox : public MessageBox
{
public:
    explicit QtMessageBox(QWidget* parent = nullptr) : m_parent(parent) {}
    // The window the box stands over; it may come into being after the box.
    void setParent(QWidget* parent) { m_parent = parent; }
    void show(const QString& text, int style, const QString& title, const QString& helpFile,
              qint32 helpContext) override;

private:
    QWidget* m_parent;
};

// Without a display nobody could close a box: the report goes to standard error.
class StderrMessageBox : public MessageBox
{
public:
    void show(const QString& text, int style, const QString& title, const QString& helpFile,
              qint32 helpContext) override;
};

// The report on standard error first, so that a log always holds it, then the box on screen:
// an unattended run with a display.
class LoggedMessageBox : public MessageBox
{
public:
    LoggedMessageBox(MessageBox& log, MessageBox& screen) : m_log(log), m_screen(screen) {}
    void show(const QString& text, int style, const QString& title, const QString& helpFile,
              qint32 helpContext) override;

private:
    MessageBox& m_log;
    MessageBox& m_screen;
};

class ImmediateEnd : public ProgramEnd
{
public:
    [[noreturn]] void endNow(int exitStatus) override;
};

// One status line as one output line: line breaks and other control characters written
// out (escapeControls), so a subject can neither split a line nor drive the terminal. Best
// effort: once standard output fails (closed, or its reader gone) the echo stops and the
// run goes on.
class StdoutSink : public LineSink
{
public:
    void writeLine(const QString& line) override;

private:
    bool m_broken = false;
};

// The wait pointer over the program's own window only: the mail system's dialogs and the
// error box keep their pointers, since the user types and clicks there.
class QtMousePointer : public MousePointer
{
public:
    explicit QtMousePointer(QWidget* window = nullptr) : m_window(window) {}
    // The window may come into being after the pointer.
    void setWindow(QWidget* window) { m_window = window; }
    void set(int pointer) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace quelvor::ui::qt
