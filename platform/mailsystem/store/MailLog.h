#pragma once

// The log of what went out ("Protokoll"): one line per item that reached Send and one per
// delivery attempt from the queue, in a file of its own or in the system log.
//
// A line of the file:
//   2026-12-20T09:00:01+01:00 smtp from=<a@example.org> to=<b@example.org>,<c@example.org>
//   size=1234 result=250 2.0.0 Ok: queued as 4F2A
// (one line). The system log gets the same without the time, under "quelvor", facility mail.
// Every field has its control characters written out (escapeControls) and its backslashes
// doubled, so a subject or a server's reply can neither split a line nor pass for one. Lines
// are appended with one write each (O_APPEND), so runs writing at the same time never mix
// their lines. A line that a full disk cut stays cut, and the next line, of this run or a
// later one, starts on a line of its own (runs take turns at the file's end through an
// flock held for one write). Nothing secret ever reaches a line: results are
// receipts and error descriptions, which never hold a password.
//
// Raises 32002 "Protokoll <path>: <reason>" when the file cannot be opened (or is no regular
// file, or is a symbolic link, which is never followed) and when a line cannot be written
// whole.

#include "core/Error.h"
#include "core/Seams.h"

#include <QString>
#include <QStringList>

namespace quelvor::mailsystem::store {

struct LogEntry
{
    QString transport; // smtp, sendmail, outbox, or warteschlange for a message queued
    QString sender;
    QStringList recipients;
    qint64 size = -1; // bytes of the message; -1 when it was never composed
    QString result;
    bool failed = false;
};

class MailLog
{
public:
    // setting: a path, or "syslog" for the system log.
    MailLog(const QString& setting, const Clock& clock);
    ~MailLog();
    MailLog(const MailLog&) = delete;
    MailLog& operator=(const MailLog&) = delete;

    void write(const LogEntry& entry);

private:
    bool endsInsideALine(bool locked) const;

    QString m_path;
    const Clock& m_clock;
    int m_fd = -1;
    bool m_readable = false; // else only this process's own cut lines are known
    bool m_cut = false;      // the last write of this process was cut
    bool m_syslog = false;
};

// The line of an entry, without time stamp and line end.
QString logLine(const LogEntry& entry);
// The time as the log writes it: ISO 8601 with the offset from UTC.
QString logTime(const QDateTime& time);
// The result text of a failure: "Fehler <number>: <description>".
QString logResult(const Error& error);

} // namespace quelvor::mailsystem::store
