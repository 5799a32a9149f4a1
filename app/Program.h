#pragma once

#include <QString>
#include <QStringList>

namespace quelvor {

// The argument text: the arguments after the program's name, joined by blanks.
QString argumentText(const QStringList& arguments);

// Starts the program: picks the platform, builds the window and runs its event loop.
int runProgram(int argc, char** argv);

} // namespace quelvor
