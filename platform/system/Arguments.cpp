/*
 * Decodes each argv entry from the local 8-bit encoding, keeping order and count, program name
 * included.
 */
#include "platform/system/Arguments.h"

namespace quelvor::system {

QStringList programArguments(int argc, char** argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace quelvor::system
