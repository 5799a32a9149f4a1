#pragma once

// The arguments that ask the program about itself instead of starting it. Each counts only
// as the one argument of the command line: with any other beside it, the argument text is
// that of a run (an unattended one when it holds "/S").

#include <QString>
#include <QStringList>

namespace quelvor {

enum class InfoRequest
{
    None,
    Help,    // "--help", "-h" or "/?"
    Version, // "--version"
};

// argumente: the arguments after the program's name.
InfoRequest requestedInfo(const QStringList& arguments);

// What the program does, its switches, where the settings file is looked for and the exit
// statuses, for standard output.
QString helpText(const QString& programFolder);

// "-v" or "--verbose" among the arguments: the status lines go to standard output even
// when it is no terminal.
bool verboseRequested(const QStringList& arguments);

// "Quelvor 1.0.3".
QString versionText();

} // namespace quelvor
