#pragma once

// What the tests of the window share, offscreen (tests/app) and on an X server (tests/x11):
// the two mail controls over the real transports (on Windows, the recording mapi32.dll), set
// up from the program folder's settings file, and an end that notes the last line the window
// showed.

#include "app/frmStart.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

#include <QDir>
#include <QListWidget>
#include <QRegularExpression>
#ifdef _WIN32
#include "platform/mapi/windows/MapiControls.h"

#include <QCoreApplication>
#include <QFile>
#include <stdexcept>
#else
#include "platform/mailsystem/MailSystem.h"
#include "platform/mailsystem/TransportFactory.h"
#include "platform/mapi/MapiControls.h"
#endif

namespace quelvor::test {

#ifdef _WIN32
// The user's mail program the window's controls share: a copy of the tests' recording
// mapi32.dll in a folder of its own; what it was asked to send counts as delivered.
struct WindowMail
{
    explicit WindowMail(const Clock&) {}

    // The section "Mailsystem" is for the Linux mail systems; Simple MAPI has no settings.
    void configure(const TempDir&) {}
    qsizetype delivered(const TempDir&) const
    {
        const QString log = library.file(QStringLiteral("mapi-calls.txt"));
        if (!QFile::exists(log))
            return 0;
        return readLines(log).filter(QRegularExpression(QStringLiteral("^MAPISendMailW? "))).size();
    }

    TempDir library;
    mapi::windows::SimpleMapi api{copy(library)};
    mapi::windows::MapiSystem system{api};
    mapi::MapiSession sess{system};
    mapi::MapiMessages mess{system};

private:
    static QString copy(const TempDir& folder)
    {
        const QString path = folder.file(QStringLiteral("mapi32.dll"));
        if (!QFile::copy(QCoreApplication::applicationDirPath() +
                             QStringLiteral("/../mapi/recording/mapi32.dll"),
                         path))
            throw std::runtime_error("cannot copy the recording mapi32.dll");
        return QDir::toNativeSeparators(path);
    }
};
#else
// The mail system the window's controls share, its transports dated by clock.
struct WindowMail
{
    explicit WindowMail(const Clock& clock) : system(mailsystem::makeTransport, clock) {}

    // Section "Mailsystem" of QUELVOR.INI in the program folder, as the start-up reads it.
    void configure(const TempDir& programFolder)
    {
        system.configure(mailsystem::readMailSystemSettings(
            programFolder.file(QStringLiteral("QUELVOR.INI")), programFolder.path()));
    }
    // The messages in the outbox of the program folder.
    qsizetype delivered(const TempDir& programFolder) const
    {
        return QDir(programFolder.file(QStringLiteral("Postausgang/new")))
            .entryList(QDir::Files)
            .size();
    }

    mailsystem::MailSystem system;
    mapi::MapiSession sess{system};
    mapi::MapiMessages mess{system};
};
#endif

// Records each end, and once it is given the window, notes the last line the window showed
// at that moment.
class EndAfterLastLine : public RecordingEnd
{
public:
    void endNow(int exitStatus) override
    {
        RecordingEnd::endNow(exitStatus);
        if (window)
            lastLine = window->lstStatus->item(window->lstStatus->count() - 1)->text().mid(22);
    }
    frmStart* window = nullptr;
    QString lastLine; // without the time stamp
};

} // namespace quelvor::test
