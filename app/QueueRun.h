#pragma once

// `quelvor -q` (also `--queue`): delivers what waits in the queue of the outbox over the
// transport of the settings (smtp or sendmail) and ends, without reading a job file and
// without a window or a display; for a cron line every few minutes. The login is that of
// "MailLogin", as for a run; with nothing queued there is no connection and no login.
// Nothing goes to standard output; the log ("Protokoll") has a line per delivery attempt, and
// when messages wait because the server was away, one line on standard error and in the log
// says how many and why.
//
// Exit status: 0 when nothing waits afterwards, 75 (EX_TEMPFAIL) when messages still wait
// (the server was away or asked to try later), 1 after the error report on standard error
// (a refused message, a refused login, settings it cannot work with).

#include "core/Seams.h"
#include "platform/mailsystem/MailSystem.h"
#include "platform/ui/Desktop.h"

#include <QStringList>

namespace quelvor {

inline constexpr int QueueEmpty = 0;
inline constexpr int QueueWaiting = 75; // EX_TEMPFAIL
inline constexpr int QueueFailed = 1;

// Whether the arguments after the program's name ask for the queue run: "-q" or "--queue"
// as the only argument.
bool queueRequested(const QStringList& arguments);

// The queue run over the settings in the program's folder, with the transports the factory
// makes; the error report goes to meldung. Returns the exit status.
int runQueue(const QString& programFolder,
             const mailsystem::MailSystem::TransportFactory& transports, const Clock& clock,
             ui::MessageBox& messageBox);

// The queue run of the program itself: real clock and transports, report on standard error.
int runQueue(int argc, char** argv);

} // namespace quelvor
