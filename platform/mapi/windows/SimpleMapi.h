#pragma once

// Simple MAPI as mapi32.dll exports it, declared from the public API reference (the
// toolchain's mapi.h lacks the Unicode half), and the library loaded at run time: a PC
// without a mail program that offers Simple MAPI still starts the program.

#include <QString>
#include <QStringList>
// The base types only: windows.h would bring its MessageBox macro to every includer.
#include <windef.h>

namespace quelvor::mapi::windows {

using Flags = ULONG;
using SessionHandle = ULONG_PTR;

inline constexpr Flags LogonUi = 0x00000001;    // MAPI_LOGON_UI
inline constexpr Flags NewSession = 0x00000002; // MAPI_NEW_SESSION
inline constexpr Flags Dialog = 0x00000008;     // MAPI_DIALOG
inline constexpr Flags AbNoModify = 0x00000400; // MAPI_AB_NOMODIFY
inline constexpr Flags PasswordUi = 0x00020000; // MAPI_PASSWORD_UI
inline constexpr ULONG RecipientTo = 1;         // MAPI_TO
inline constexpr ULONG RecipientCc = 2;         // MAPI_CC

// Result codes: 0 is success, the rest the numbers the errors carry (32000 + code).
inline constexpr ULONG Success = 0;             // SUCCESS_SUCCESS
inline constexpr ULONG UserAbort = 1;           // MAPI_USER_ABORT
inline constexpr ULONG Failure = 2;             // MAPI_E_FAILURE
inline constexpr ULONG LoginFailure = 3;        // MAPI_E_LOGIN_FAILURE
inline constexpr ULONG UnknownRecipient = 14;   // MAPI_E_UNKNOWN_RECIPIENT
inline constexpr ULONG AmbiguousRecipient = 21; // MAPI_E_AMBIGUOUS_RECIPIENT
inline constexpr ULONG NotSupported = 26;       // MAPI_E_NOT_SUPPORTED

struct MapiRecipDesc
{
    ULONG ulReserved;
    ULONG ulRecipClass;
    LPSTR lpszName;
    LPSTR lpszAddress;
    ULONG ulEIDSize;
    LPVOID lpEntryID;
};

struct MapiFileDesc
{
    ULONG ulReserved;
    ULONG flFlags;
    ULONG nPosition;
    LPSTR lpszPathName;
    LPSTR lpszFileName;
    LPVOID lpFileType;
};

struct MapiMessage
{
    ULONG ulReserved;
    LPSTR lpszSubject;
    LPSTR lpszNoteText;
    LPSTR lpszMessageType;
    LPSTR lpszDateReceived;
    LPSTR lpszConversationID;
    Flags flFlags;
    MapiRecipDesc* lpOriginator;
    ULONG nRecipCount;
    MapiRecipDesc* lpRecips;
    ULONG nFileCount;
    MapiFileDesc* lpFiles;
};

struct MapiRecipDescW
{
    ULONG ulReserved;
    ULONG ulRecipClass;
    PWSTR lpszName;
    PWSTR lpszAddress;
    ULONG ulEIDSize;
    LPVOID lpEntryID;
};

struct MapiFileDescW
{
    ULONG ulReserved;
    ULONG flFlags;
    ULONG nPosition;
    PWSTR lpszPathName;
    PWSTR lpszFileName;
    LPVOID lpFileType;
};

struct MapiMessageW
{
    ULONG ulReserved;
    PWSTR lpszSubject;
    PWSTR lpszNoteText;
    PWSTR lpszMessageType;
    PWSTR lpszDateReceived;
    PWSTR lpszConversationID;
    Flags flFlags;
    MapiRecipDescW* lpOriginator;
    ULONG nRecipCount;
    MapiRecipDescW* lpRecips;
    ULONG nFileCount;
    MapiFileDescW* lpFiles;
};

using MapiLogonFn = ULONG(WINAPI*)(ULONG_PTR uiParam, LPSTR profileName, LPSTR password,
                                   Flags flags, ULONG reserved, SessionHandle* session);
using MapiLogoffFn = ULONG(WINAPI*)(SessionHandle session, ULONG_PTR uiParam, Flags flags,
                                    ULONG reserved);
using MapiSendMailFn = ULONG(WINAPI*)(SessionHandle session, ULONG_PTR uiParam,
                                      MapiMessage* message, Flags flags, ULONG reserved);
using MapiSendMailWFn = ULONG(WINAPI*)(SessionHandle session, ULONG_PTR uiParam,
                                       MapiMessageW* message, Flags flags, ULONG reserved);
using MapiResolveNameFn = ULONG(WINAPI*)(SessionHandle session, ULONG_PTR uiParam, LPSTR name,
                                         Flags flags, ULONG reserved, MapiRecipDesc** recipient);
using MapiFreeBufferFn = ULONG(WINAPI*)(LPVOID buffer);

// The entry points of the library. Loading raises 32002 at the first use, naming the library
// and what it lacks; MAPISendMailW alone may be missing (older mail programs), then
// sendMailW is null and the ANSI call is used.
class SimpleMapi
{
public:
    // library: a file name searched the Windows way (the program's folder first).
    explicit SimpleMapi(QString library = QStringLiteral("mapi32.dll"));
    ~SimpleMapi();
    SimpleMapi(const SimpleMapi&) = delete;
    SimpleMapi& operator=(const SimpleMapi&) = delete;

    // Loads the library once; raises while it cannot be used.
    void load();

    MapiLogonFn logon = nullptr;
    MapiLogoffFn logoff = nullptr;
    MapiSendMailFn sendMail = nullptr;
    MapiSendMailWFn sendMailW = nullptr;
    MapiResolveNameFn resolveName = nullptr;
    MapiFreeBufferFn freeBuffer = nullptr;

private:
    QString m_library;
    HMODULE m_module = nullptr;
};

// The error of a MAPI result code: 32000 + code with its German description, then the call
// and what it was about.
[[noreturn]] void raiseMapiResult(ULONG code, const char* call, const QString& about = {});

// Text in the ANSI code page and back, for the calls that have no Unicode form.
QByteArray toAnsiCodePage(const QString& text);
QString fromAnsiCodePage(const char* text);

// Every line break (CR LF, lone CR, lone LF) as CR LF, the form mail programs expect.
QString withCrLf(const QString& text);

} // namespace quelvor::mapi::windows
