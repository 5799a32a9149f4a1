/*
 * Turns an Error into the report's text, shows it in a critical box and ends the program;
 * exceptions of the standard library are first converted into an Error.
 */
#include "mail/Fehlerbericht.h"

#include <new>

using namespace Qt::StringLiterals;

namespace quelvor {

QString FehlerText(const QString& kopf, const Error& fehler)
{
    // Zero and above get a space where a minus would stand: 5 becomes " 5", -3 stays "-3".
    const QString nummer =
        (fehler.number() >= 0 ? u" "_s : QString()) + QString::number(fehler.number());
    return kopf + nummer + u", Zeile: "_s + fehler.source() + u"\r\n"_s + fehler.description();
}

void FehlerZeigen(const QString& kopf, const Error& fehler, ui::MessageBox& meldung)
{
    meldung.show(FehlerText(kopf, fehler), ui::MessageBox::Critical + ui::MessageBox::OkOnly,
                 QString(), fehler.helpFile(), fehler.helpContext());
}

void FehlerMelden(const QString& kopf, const Error& fehler, ui::MessageBox& meldung,
                  ui::ProgramEnd& ende)
{
    FehlerZeigen(kopf, fehler, meldung);
    ende.endNow(1);
    // Reached only if endNow returns; a noreturn function must not return to its caller.
    throw ProgrammBeendet{};
}

Error AlsFehler(const std::exception& ausnahme)
{
    if (dynamic_cast<const std::bad_alloc*>(&ausnahme))
        return programError(err::OutOfMemory);
    return Error(err::InvalidCall, QString::fromUtf16(src::Program),
                 QString::fromLocal8Bit(ausnahme.what()));
}

} // namespace quelvor
