#pragma once

// The desktop's seams as they really are: boxes on screen or on standard error, the end of
// the process, the status echo on standard output and Qt's mouse pointer.

#include "platform/ui/Desktop.h"

class QWidget;

namespace quelvor::ui {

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

class ImmediateEnd : public ProgramEnd
{
public:
    [[noreturn]] void endNow(int exitStatus) override;
};

// One status line as one output line: line breaks and other control characters written
// out (escapeControls), so a subject can neither split a line nor drive the terminal.
class StdoutSink : public LineSink
{
public:
    void writeLine(const QString& line) override;
};

class QtMousePointer : public MousePointer
{
public:
    void set(int pointer) override;
};

} // namespace quelvor::ui
