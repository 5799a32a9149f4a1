#pragma once

#include "core/Error.h"
#include "mail/Lauf.h"

#include <exception>
#include <optional>

namespace quelvor {

// Heading, the number with a place for its sign, ", Zeile: ", the source, CR LF and the
// description.
QString FehlerText(const QString& kopf, const Error& fehler);

// Thrown only when the program's end returned (a test's end): nothing after the report
// may run. Not an Error, nor a std::exception, so no trap takes it.
struct ProgrammBeendet
{
};

// The error report: one modal stop box, then the end of the program with status 1.
[[noreturn]] void FehlerMelden(const QString& kopf, const Error& fehler, ui::MessageBox& meldung,
                               ui::ProgramEnd& ende);

// Failures from outside the program's own code (the standard library) as errors: 7 for
// memory, 5 for the rest.
Error AlsFehler(const std::exception& ausnahme);

// The error trap of a procedure, armed for the whole of body: an error that reaches it, and
// any other exception but ProgrammBeendet, shows the report under the heading and ends the
// program, unless its number is durchlassen, which returns quietly.
template <typename Body>
void MitFehlerfalle(const QString& kopf, Lauf& lauf, Body body,
                    std::optional<qint32> durchlassen = std::nullopt)
{
    std::optional<Error> fehler;
    try {
        body();
        return;
    } catch (const Error& e) {
        fehler = e;
    } catch (const std::exception& e) {
        fehler = AlsFehler(e);
    } catch (const ProgrammBeendet&) {
        throw;
    } catch (...) {
        // Nothing leaves the trap without the report, whatever a library below threw.
        fehler = programError(err::InvalidCall);
    }
    if (fehler->number() == durchlassen)
        return;
    FehlerMelden(kopf, *fehler, lauf.meldung, lauf.ende);
}

} // namespace quelvor
