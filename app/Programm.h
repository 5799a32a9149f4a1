#pragma once

#include <QString>
#include <QStringList>

namespace quelvor {

// The argument text: the arguments after the program's name, joined by blanks.
QString Argumenttext(const QStringList& argumente);

// Starts the program: picks the platform, builds the window and runs its event loop.
int Programm(int argc, char** argv);

} // namespace quelvor
