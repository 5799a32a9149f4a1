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

// The error report's modal stop box.
void FehlerZeigen(const QString& kopf, const Error& fehler, ui::MessageBox& meldung);

// The error report: the box, then the end of the program with status 1.
[[noreturn]] void FehlerMelden(const QString& kopf, const Error& fehler, ui::MessageBox& meldung,
                               ui::ProgramEnd& ende);

// Failures from outside the program's own code (the standard library) as errors: 7 for
// memory, 5 for the rest.
Error AlsFehler(const std::exception& ausnahme);

// What body raised, as an error, or nothing when it ran through: an Error as it is, the
// standard library's exceptions by AlsFehler, anything else but ProgrammBeendet as 5.
template <typename Body> std::optional<Error> Abgefangen(Body body)
{
    try {
        body();
        return std::nullopt;
    } catch (const Error& e) {
        return e;
    } catch (const std::exception& e) {
        return AlsFehler(e);
    } catch (const ProgrammBeendet&) {
        throw;
    } catch (...) {
        // Nothing leaves a trap without the report, whatever a library below threw.
        return programError(err::InvalidCall);
    }
}

// The error trap of a procedure, armed for the whole of body: an error that reaches it, and
// any other exception but ProgrammBeendet, shows the report under the heading and ends the
// program, unless its number is durchlassen, which returns quietly.
template <typename Body>
void MitFehlerfalle(const QString& kopf, Lauf& lauf, Body body,
                    std::optional<qint32> durchlassen = std::nullopt)
{
    const std::optional<Error> fehler = Abgefangen(body);
    if (!fehler || fehler->number() == durchlassen)
        return;
    FehlerMelden(kopf, *fehler, lauf.meldung, lauf.ende);
}

} // namespace quelvor
