/*
 * Binds the Simple MAPI entry points at run time and converts text and result codes between Qt and
 * that C interface. The function pointers stay null until load() has succeeded, so it has to run
 * before a call through them. A failing result code goes to raiseMapiResult, which turns it into
 * an exception. The text helpers keep no state and do not need the library.
 */
#include "platform/mapi/windows/SimpleMapi.h"

#include "core/Error.h"
#include "platform/system/windows/WindowsReason.h"

#include <utility>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace quelvor::mapi::windows {

namespace {

// What each Simple MAPI code means, for the codes without a standard description.
QString codeText(ULONG code)
{
    switch (code) {
    case 4:
        return u"Datenträger voll"_s;
    case 5:
        return u"Nicht genügend Arbeitsspeicher"_s;
    case 6:
        return u"Zugriff verweigert"_s;
    case 8:
        return u"Zu viele Sitzungen"_s;
    case 9:
        return u"Zu viele Anlagen"_s;
    case 10:
        return u"Zu viele Empfänger"_s;
    case 15:
        return u"Ungültiger Empfängertyp"_s;
    case 17:
        return u"Ungültige Nachricht"_s;
    case 18:
        return u"Text zu lang"_s;
    case 19:
        return u"Ungültige Sitzung"_s;
    case 20:
        return u"Nachrichtentyp nicht unterstützt"_s;
    case 22:
        return u"Nachricht in Gebrauch"_s;
    case 24:
        return u"Ungültige Eingabefelder"_s;
    default:
        return {};
    }
}

// Null when the library lacks the export. The step through void* keeps the compiler from objecting
// to a cast between unrelated function pointer types.
template <typename Fn> Fn entry(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

} // namespace

SimpleMapi::SimpleMapi(QString library) : m_library(std::move(library)) {}

SimpleMapi::~SimpleMapi()
{
    // Pointers taken from this object dangle once the library is unloaded, so sessions have to be
    // logged off before.
    if (m_module)
        ::FreeLibrary(m_module);
}

void SimpleMapi::load()
{
    if (m_module)
        return;
    const HMODULE module = ::LoadLibraryW(reinterpret_cast<LPCWSTR>(m_library.utf16()));
    if (!module)
        throw mailError(err::MapiFailure,
                        m_library + u" lässt sich nicht laden ("_s +
                            system::windowsReasonText(::GetLastError()) +
                            u"); das Standard-Mailprogramm muss Simple MAPI anbieten"_s);
    const auto logonFn = entry<MapiLogonFn>(module, "MAPILogon");
    const auto logoffFn = entry<MapiLogoffFn>(module, "MAPILogoff");
    const auto sendMailFn = entry<MapiSendMailFn>(module, "MAPISendMail");
    const auto resolveNameFn = entry<MapiResolveNameFn>(module, "MAPIResolveName");
    const auto freeBufferFn = entry<MapiFreeBufferFn>(module, "MAPIFreeBuffer");
    // Missing names are gathered first, so that one error lists them together.
    QStringList missing;
    if (!logonFn)
        missing << u"MAPILogon"_s;
    if (!logoffFn)
        missing << u"MAPILogoff"_s;
    if (!sendMailFn)
        missing << u"MAPISendMail"_s;
    if (!resolveNameFn)
        missing << u"MAPIResolveName"_s;
    if (!freeBufferFn)
        missing << u"MAPIFreeBuffer"_s;
    // Nothing has been stored in the members yet: after this error m_module is still null and the
    // next load() tries again from the start.
    if (!missing.isEmpty()) {
        ::FreeLibrary(module);
        throw mailError(err::MapiFailure,
                        m_library + u" bietet kein Simple MAPI: es fehlt "_s +
                            missing.join(u", "_s) +
                            u"; das Standard-Mailprogramm muss Simple MAPI anbieten"_s);
    }
    m_module = module;
    logon = logonFn;
    logoff = logoffFn;
    sendMail = sendMailFn;
    resolveName = resolveNameFn;
    freeBuffer = freeBufferFn;
    // Not among the required names: null here is a valid outcome, which callers must test before
    // using it.
    sendMailW = entry<MapiSendMailWFn>(module, "MAPISendMailW");
}

// With code 4, call MAPISendMail and no subject the cause reads "Datenträger voll, MAPISendMail
// meldet 4" and the number is 32004. A code without a text leaves just the call and its number.
void raiseMapiResult(ULONG code, const char* call, const QString& about)
{
    QString cause = codeText(code);
    if (!cause.isEmpty())
        cause += u", "_s;
    cause += QString::fromLatin1(call) + u" meldet "_s + QString::number(code);
    if (!about.isEmpty())
        cause = u"\""_s + about + u"\" ("_s + cause + u")"_s;
    // A code outside the known range is still the mail system's failure.
    const qint32 number = code <= 0xFFFF ? qint32(32000 + code) : err::MapiFailure;
    Error error = mailError(number, cause);
    // Only for these two codes is about handed on as the entry, so the caller has to pass the
    // recipient's name there.
    if (code == UnknownRecipient || code == AmbiguousRecipient)
        error.setEntry(about);
    throw error;
}

QByteArray toAnsiCodePage(const QString& text)
{
    // WideCharToMultiByte treats a length of 0 as an error, so empty text never reaches it.
    if (text.isEmpty())
        return QByteArray("");
    const auto* wide = reinterpret_cast<LPCWSTR>(text.utf16());
    // The first call only measures. The explicit length leaves the closing NUL out of size;
    // QByteArray keeps its own behind the data.
    const int size =
        ::WideCharToMultiByte(CP_ACP, 0, wide, int(text.size()), nullptr, 0, nullptr, nullptr);
    QByteArray bytes(size, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide, int(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

QString fromAnsiCodePage(const char* text)
{
    if (!text || !*text)
        return {};
    // Length -1 reads up to the NUL and counts it: "abc" gives 4, and the chop below leaves 3.
    const int size = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    QString result(size, Qt::Uninitialized);
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<LPWSTR>(result.data()), size);
    result.chop(1); // the closing NUL
    return result;
}

QString withCrLf(const QString& text)
{
    QString result;
    result.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            // Taking the LF along with its CR keeps an existing pair a single break, so converting
            // text twice changes nothing.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            result += u"\r\n"_s;
        } else if (c == u'\n') {
            result += u"\r\n"_s;
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace quelvor::mapi::windows
