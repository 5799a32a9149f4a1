#include "mail/ErrorReport.h"

#include <QStringDecoder>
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

namespace {

// An exception's text: UTF-8 when it comes from the program's own code, else a message of the
// system in its local code page (on Windows the ANSI one, which UTF-8 is not).
QString whatText(const char* what)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(what);
    return utf8.hasError() ? QString::fromLocal8Bit(what) : text;
}

} // namespace

Error asError(const std::exception& exception)
{
    if (dynamic_cast<const std::bad_alloc*>(&exception))
        return programError(err::OutOfMemory);
    return Error(err::InvalidCall, QString::fromUtf16(src::Program), whatText(exception.what()));
}

} // namespace quelvor
