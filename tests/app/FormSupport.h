#pragma once

// What the tests of the window share, offscreen (tests/app) and on an X server (tests/x11):
// the two mail controls over the real transports, set up from the program folder's settings
// file, and an end that notes the last line the window showed.

#include "app/frmStart.h"
#include "platform/mailsystem/MailSystem.h"
#include "platform/mailsystem/TransportFactory.h"
#include "platform/mapi/MapiControls.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

#include <QListWidget>

namespace quelvor::test {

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

    mailsystem::MailSystem system;
    mapi::MapiSession sess{system};
    mapi::MapiMessages mess{system};
};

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
