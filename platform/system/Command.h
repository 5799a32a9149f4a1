#pragma once

// A command line of the user's own, run through /bin/sh -c for the first line it prints:
// the way a password or token helper (pass, secret-tool, gpg, an OAuth2 script) is asked.
//
// The command gets no terminal: standard input is /dev/null, it runs in a session of its own
// (so it cannot open /dev/tty and no prompt can wait for ever) and its standard error is
// dropped, as it may hold the secret. It inherits the environment. When the time limit runs
// out, its whole process group is killed.
//
// The first line, without its line end, lands in a Secret; every buffer it passed through is
// wiped. The command's output never appears in a text this module makes.
//
// Raises nothing itself: how the command ended is the result, and the caller, who knows what
// the command was for, raises its own error with the text of failure.

#include "core/Secret.h"

#include <QString>
#include <chrono>

namespace quelvor::system {

struct CommandResult
{
    // Set only on success: status 0 and a non-empty first line of UTF-8 text.
    Secret firstLine;
    // Why there is no first line to use, in German, worded to follow the command's name
    // ("endet mit Status 1", "gibt keine Zeile aus", ...). Empty on success.
    QString failure;

    bool succeeded() const { return failure.isEmpty(); }
};

// The longest first line taken; a longer one is a failure, never a cut secret.
inline constexpr qsizetype MaxCommandLine = qsizetype(64) * 1024;

// Runs commandLine in workingFolder (empty: the current one) and waits at most limit.
CommandResult runForFirstLine(const QString& commandLine, const QString& workingFolder,
                              std::chrono::milliseconds limit);

} // namespace quelvor::system
