#include "mail/ErrorReport.h"

#include <new>

using namespace Qt::StringLiterals;

namespace quelvor {

QString errorText(const QString& heading, const Error& error)
{
    const QString number =
        (error.number() >= 0 ? u" "_s : QString()) + QString::number(error.number());
    return heading + number + u", Zeile: "_s + error.source() + u"\r\n"_s + error.description();
}

void showError(const QString& heading, const Error& error, ui::MessageBox& messageBox)
{
    messageBox.show(errorText(heading, error), ui::MessageBox::Critical + ui::MessageBox::OkOnly,
                    QString(), error.helpFile(), error.helpContext());
}

void reportError(const QString& heading, const Error& error, ui::MessageBox& messageBox,
                 ui::ProgramEnd& ende)
{
    showError(heading, error, messageBox);
    ende.endNow(1);
    throw ProgramEnded{};
}

Error asError(const std::exception& exception)
{
    if (dynamic_cast<const std::bad_alloc*>(&exception))
        return programError(err::OutOfMemory);
    return Error(err::InvalidCall, QString::fromUtf16(src::Program),
                 QString::fromLocal8Bit(exception.what()));
}

} // namespace quelvor
