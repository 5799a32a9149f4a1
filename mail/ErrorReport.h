#pragma once

#include "core/Error.h"
#include "mail/Run.h"

#include <exception>
#include <optional>

namespace quelvor {

// Heading, the number with a place for its sign, ", Zeile: ", the source, CR LF and the
// description.
QString errorText(const QString& heading, const Error& error);

// Thrown only when the program's end returned (a test's end): nothing after the report
// may run. Not an Error, nor a std::exception, so no trap takes it.
struct ProgramEnded
{
};

// The error report's modal stop box.
void showError(const QString& heading, const Error& error, ui::MessageBox& messageBox);

// The error report: the box, then the end of the program with status 1.
[[noreturn]] void reportError(const QString& heading, const Error& error,
                              ui::MessageBox& messageBox, ui::ProgramEnd& ende);

// Failures from outside the program's own code (the standard library) as errors: 7 for
// memory, 5 for the rest.
Error asError(const std::exception& exception);

// What body raised, as an error, or nothing when it ran through: an Error as it is, the
// standard library's exceptions by asError, anything else but ProgramEnded as 5.
template <typename Body> std::optional<Error> caught(Body body)
{
    try {
        body();
        return std::nullopt;
    } catch (const Error& e) {
        return e;
    } catch (const std::exception& e) {
        return asError(e);
    } catch (const ProgramEnded&) {
        throw;
    } catch (...) {
        // Nothing leaves a trap without the report, whatever a library below threw.
        return programError(err::InvalidCall);
    }
}

// The error trap of a procedure, armed for the whole of body: an error that reaches it, and
// any other exception but ProgramEnded, shows the report under the heading and ends the
// program, unless its number is durchlassen, which returns quietly.
template <typename Body>
void WithErrorTrap(const QString& heading, Run& run, Body body,
                   std::optional<qint32> passThrough = std::nullopt)
{
    const std::optional<Error> error = caught(body);
    if (!error || error->number() == passThrough)
        return;
    reportError(heading, *error, run.messageBox, run.ende);
}

} // namespace quelvor
