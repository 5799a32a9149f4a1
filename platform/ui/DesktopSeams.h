#pragma once

#include "platform/ui/Seams.h"

class QWidget;

namespace quelvor::ui {

class SystemClock : public Clock
{
public:
    QDateTime now() const override;
};

class ThreadSleeper : public Sleeper
{
public:
    void sleepMs(qint32 milliseconds) override;
};

// The box on screen: stop icon for style 16, OK only, a help button when a help file is given.
class QtMessageBox : public MessageBox
{
public:
    explicit QtMessageBox(QWidget* parent = nullptr) : m_parent(parent) {}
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

// One status line as one output line: line breaks and other control characters written as
// \r, \n and \xNN, so a subject can neither split a line nor drive the terminal.
QString oneLine(const QString& line);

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
