#pragma once

#include "platform/Error.h"
#include "platform/ui/Seams.h"

#include <exception>

namespace quelvor {

// Heading, the number with a place for its sign, ", Zeile: ", the source, CR LF and the
// description.
QString FehlerText(const QString& kopf, const Error& fehler);

// Thrown only when the program's end returned (a test's end): nothing after the report
// may run. Not an Error, so no trap takes it.
struct ProgrammBeendet
{
};

// The error report: one modal stop box, then the end of the program with status 1.
[[noreturn]] void FehlerMelden(const QString& kopf, const Error& fehler, ui::MessageBox& meldung,
                               ui::ProgramEnd& ende);

// Failures from outside the program's own code (the standard library) as errors.
Error AlsFehler(const std::exception& ausnahme);

} // namespace quelvor
