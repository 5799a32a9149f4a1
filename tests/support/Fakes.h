#pragma once

// The seams a test may replace: a fixed clock, a pause that only counts (and may hand the
// test the thread), a box that records instead of waiting, an end that records instead of
// ending, a status list that keeps the texts written to it.

#include "core/Seams.h"
#include "core/Status.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/ListBox.h"

#include <QStringList>
#include <functional>

namespace quelvor::test {

class FixedClock : public Clock
{
public:
    explicit FixedClock(QDateTime t = QDateTime(QDate(1997, 12, 3), QTime(14, 5, 9))) : time(t) {}
    QDateTime now() const override { return time; }
    QDateTime time;
};

class CountingSleeper : public Sleeper
{
public:
    void sleepMs(qint32 ms) override
    {
        pauses.append(ms);
        if (onPause)
            onPause(int(pauses.size()));
    }
    QList<qint32> pauses;
    // Called in each pause once it is counted, with the number of pauses so far (1 first).
    std::function<void(int pauses)> onPause;
};

struct ShownBox
{
    QString text;
    int style;
    QString title;
    QString helpFile;
    qint32 helpContext;
};

class RecordingBox : public ui::MessageBox
{
public:
    void show(const QString& text, int style, const QString& title, const QString& helpFile,
              qint32 helpContext) override
    {
        boxes.append({text, style, title, helpFile, helpContext});
    }
    QList<ShownBox> boxes;
};

class RecordingEnd : public ui::ProgramEnd
{
public:
    void endNow(int exitStatus) override { statuses.append(exitStatus); }
    QList<int> statuses;
};

class RecordingPointer : public ui::MousePointer
{
public:
    void set(int pointer) override { values.append(pointer); }
    QList<int> values;
};

// Keeps the texts, and writes them into a log shared with other fakes when given one.
class RecordingStatus : public Status
{
public:
    explicit RecordingStatus(QStringList* log = nullptr) : m_log(log) {}
    void StatusAusgabe(const QString& text) override
    {
        if (!keep)
            return;
        texts.append(text);
        if (m_log)
            m_log->append(text);
    }
    QStringList texts;
    bool keep = true; // false: a long run's lines are not held in memory

private:
    QStringList* m_log;
};

class RecordingSink : public ui::LineSink
{
public:
    void writeLine(const QString& line) override { lines.append(line); }
    QStringList lines;
};

} // namespace quelvor::test
