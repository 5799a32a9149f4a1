#pragma once

// The arguments that ask the program about itself instead of starting it. None of them
// holds "/S": an argument text with "/S" stays an unattended run, whatever else it holds.

#include <QString>
#include <QStringList>

namespace quelvor {

enum class Auskunft
{
    Keine,
    Hilfe,   // "--help", "-h" or "/?"
    Version, // "--version"
};

// argumente: the arguments after the program's name.
Auskunft GefragteAuskunft(const QStringList& argumente);

// What the program does, its switches, where the settings file is looked for and the exit
// statuses, for standard output.
QString Hilfetext(const QString& programmOrdner);

// "Quelvor 1.0.3".
QString Versionstext();

} // namespace quelvor
