#pragma once

// A run in process, put together as the program's start-up does it: the real controls and
// mail system over a transport the caller picks, with fakes for the clock, the pause, the
// error box, the end of the program and the status list. Shared by tests and benchmarks.

#include "mail/Run.h"
#include "platform/mailsystem/MailSystem.h"
#include "platform/mapi/MapiControls.h"
#include "support/Fakes.h"

namespace quelvor::test {

class RunRig
{
public:
    using Factory = mailsystem::MailSystem::TransportFactory;

    // The settings start as a silent run of "job.txt" in the program folder, without a login,
    // into the outbox "Postausgang" there, from quelvor@example.org. Without a factory the
    // real transports are made, dated by the rig's clock.
    explicit RunRig(const QString& programFolder, Factory factory = {});

    // Applies mailsystem and signs on, as the first item of a run would.
    void anmelden();
    // The whole run over the job file. Returns also after the error report: see box and end.
    void verarbeitung();
    // One item after anmelden(). Returns also after the error report.
    void mailSenden(const QString& an, const QString& cc, const QString& subjectText,
                    const QString& text);

    // The report's text, empty when none was shown.
    QString report() const;
    // Whether a call stopped at the end of the program (after the report).
    bool ended = false;

    QStringList log; // status texts, and what a logging transport adds
    Settings settings;
    mailsystem::MailSystemSettings mailsystem;
    FixedClock clock;
    CountingSleeper sleeper;
    RecordingBox box;
    RecordingEnd end;
    RecordingStatus status{&log};
    mailsystem::MailSystem system;
    mapi::MapiSession sess{system};
    mapi::MapiMessages mess{system};
    Run run;
};

} // namespace quelvor::test
