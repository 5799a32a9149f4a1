#pragma once

// The real program in a program folder of its own: the binary beside a QUELVOR.INI, a job
// file and whatever else a test lays there, run with no display.

#include "support/TempDir.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace quelvor::test {

struct ProgramResult
{
    int exitCode = -1;
    QStringList lines;  // standard output, one status line each, time stamps removed
    QStringList stamps; // the time stamps of those lines
    QString errors;     // standard error
};

// A message as an independent parser (Python's email package) reads it back.
struct ParsedMail
{
    QString subject;
    QStringList to;
    QStringList cc;
    QString body;
    QStringList headerNames;
    QByteArray raw;
};

class ProgramFolder
{
public:
    ProgramFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.file(name); }
    QString write(const QString& name, const QByteArray& content) const
    {
        return m_dir.write(name, content);
    }

    ProgramResult run(const QStringList& arguments = {QStringLiteral("/S")},
                      const QStringList& extraEnvironment = {}) const;

    // Files in the outbox's new/, oldest first by name.
    QStringList outbox(const QString& folder = QStringLiteral("Postausgang")) const;
    QList<ParsedMail> outboxMails(const QString& folder = QStringLiteral("Postausgang")) const;

private:
    TempDir m_dir;
};

QList<ParsedMail> parseMails(const QList<QByteArray>& messages);

} // namespace quelvor::test
