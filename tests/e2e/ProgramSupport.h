#pragma once

// What several tests of the real program share: a job file of three items, the status lines
// every run begins with, and a stand-in for sendmail.

#include "support/ProgramRun.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace quelvor::test {

// Three items: a copy recipient, umlauts and an empty line, two recipients and dot lines.
inline const QByteArray ThreeItems =
    "#AN#anna@example.org\r\n#CC#bernd@example.org\r\n#BT#Eins\r\n"
    "#TX#Erster Text\r\n#SE#\r\n"
    "#AN#clara@example.org\r\n#BT#Grüße aus Köln\r\n#TX#Zweiter\r\n\r\n"
    "Text\r\n#SE#\r\n"
    "#AN#dora@example.org; emil@example.org\r\n#BT#Drei\r\n#TX#.\r\n..\r\n"
    "#SE#\r\n";

// The first status lines of a run of the program in that folder.
inline QStringList heading(const ProgramFolder& folder)
{
    return {QStringLiteral("Start Quelvor V 1.0.3"),
            QStringLiteral("Lesen ") + folder.path() + QStringLiteral("/QUELVOR.INI."),
            QStringLiteral("Verarbeitung gestartet...")};
}

// A stand-in sendmail in the folder, "Sendmail=./sendmail" in its settings: each call keeps its
// arguments, one a line, in args.<pid> and what it gets on standard input in mail.<pid>.
inline void layStandInSendmail(const ProgramFolder& folder)
{
    folder.write(QStringLiteral("sendmail"), "#!/bin/sh\nd=$(dirname \"$0\")\n"
                                             "printf '%s\\n' \"$@\" > \"$d/args.$$\"\n"
                                             "cat > \"$d/mail.$$\"\n");
    QFile::setPermissions(folder.file(QStringLiteral("sendmail")),
                          QFile::ExeOwner | QFile::ReadOwner);
}

} // namespace quelvor::test
