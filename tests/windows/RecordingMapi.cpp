// A mapi32.dll of the tests' own: it logs every Simple MAPI call with its flags, recipients,
// subject and body, one line each, to mapi-calls.txt beside itself, and answers with the
// codes that mapi-answers.txt beside itself asks for ("MAPISendMail 2 1": the second
// MAPISendMail or MAPISendMailW call answers 1). Every other call succeeds.
// Built with RECORDING_MAPI_ANSI it lacks MAPISendMailW, as older mail programs do; with
// RECORDING_MAPI_EMPTY it exports nothing of Simple MAPI.

#include "platform/mapi/windows/SimpleMapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <windows.h>

using namespace quelvor::mapi::windows;

#ifdef RECORDING_MAPI_EMPTY

// Gives this build one export under a name that is not a Simple MAPI one, so the library loads but
// a lookup of MAPILogon finds nothing.
extern "C" __declspec(dllexport) ULONG WINAPI NoSimpleMapi()
{
    return NotSupported;
}

#else

namespace {

// Finds this library by the address of a function inside it; a null module name would give the
// program's handle instead. The reference count stays unchanged, so the handle needs no release
// and does not keep the library loaded.
HMODULE self()
{
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&self), &module);
    return module;
}

std::wstring besideSelf(const wchar_t* name)
{
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(self(), path, DWORD(std::size(path)));
    std::wstring folder(path, n);
    // Keeps the separator, so the name can follow directly. Without one, npos + 1 wraps to 0 and
    // the name stands alone.
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + name;
}

// Null becomes an empty string, so callers that must tell the two apart also pass the pointer to
// field.
std::string utf8(const wchar_t* text)
{
    if (!text)
        return {};
    // A length of -1 makes the size include the closing zero. "ü" gives 3, so the string gets 2
    // characters and the zero lands on its own terminator. A failed conversion gives 0 and an
    // empty string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size_t(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

// Goes through UTF-16, as Windows converts the ANSI code page only to and from wide text.
std::string utf8FromAnsi(const char* text)
{
    if (!text)
        return {};
    const int size = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(size_t(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
    // wide still holds the closing zero as a character; c_str() lets the conversion stop there.
    return utf8(wide.c_str());
}

// A field of a log line: quoted, with backslash, quote, CR, LF and other controls escaped.
std::string field(const std::string& text, bool present = true)
{
    // Unquoted, so a null pointer differs in the log from an empty text, which is written as "".
    if (!present)
        return "null";
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for
            // controls without the cast. A tab becomes \x09.
            if (static_cast<unsigned char>(c) < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string hex(ULONG value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

// Opens and closes the file for each line, so a test can read or delete the log between calls. If
// the file cannot be opened the line is dropped and the MAPI call still gets its answer.
void log(const std::string& line)
{
    const std::wstring path = besideSelf(L"mapi-calls.txt");
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

// The code the answers file gives for the count-th call of call, 0 when it gives none.
ULONG answer(const char* call, int count)
{
    // Read afresh on each call, so a test may change the answers while the library stays loaded.
    // No file means success throughout.
    const std::wstring path = besideSelf(L"mapi-answers.txt");
    FILE* file = ::_wfopen(path.c_str(), L"r");
    if (!file)
        return Success;
    char name[64];
    int n = 0;
    unsigned long code = 0;
    ULONG result = Success;
    // The width 63 leaves room for the closing zero in name. Reading ends at the first entry that
    // does not fit the pattern, and the first matching entry wins.
    while (std::fscanf(file, "%63s %d %lu", name, &n, &code) == 3) {
        if (std::strcmp(name, call) == 0 && n == count) {
            result = ULONG(code);
            break;
        }
    }
    std::fclose(file);
    return result;
}

// Calls are numbered from 1 since the library was loaded, refused ones included, because each
// function raises its counter before asking for the answer.
int logons = 0;
int sends = 0;
int resolves = 0;
// Balances of what was handed out and not yet given back; the log shows them as open=, so a
// forgotten logoff or free leaves a number above 0.
int openSessions = 0;
int openBuffers = 0;
// Handles lie above this base: the first logon gets 0x5151, so 0 never counts as a known session.
constexpr SessionHandle FirstSession = 0x5150;

std::string answered(ULONG code)
{
    return " -> " + std::to_string(code);
}

} // namespace

extern "C" {

__declspec(dllexport) ULONG WINAPI MAPILogon(ULONG_PTR uiParam, LPSTR profileName, LPSTR password,
                                             Flags flags, ULONG, SessionHandle* session)
{
    // A refused logon leaves *session untouched but uses up its number: if the first fails, the
    // second gets 0x5152.
    const ULONG code = answer("MAPILogon", ++logons);
    if (code == Success) {
        *session = FirstSession + SessionHandle(logons);
        ++openSessions;
    }
    // Only whether a password was given is logged, not its text.
    log("MAPILogon ui=" + hex(ULONG(uiParam)) + " flags=" + hex(flags) +
        " profile=" + field(utf8FromAnsi(profileName), profileName != nullptr) +
        " password=" + (password && *password ? "set" : "none") + answered(code));
    return code;
}

// Does not ask the answers file; the result depends on the handle alone. It is known if it lies in
// the range given out so far: after two logons, 0x5151 and 0x5152.
__declspec(dllexport) ULONG WINAPI MAPILogoff(SessionHandle session, ULONG_PTR, Flags flags, ULONG)
{
    const bool known = session > FirstSession && session <= FirstSession + SessionHandle(logons);
    if (known)
        --openSessions;
    // Logged after the count went down, so one session opened and closed reads open=0.
    log("MAPILogoff session=" + std::string(known ? "known" : "unknown") + " flags=" + hex(flags) +
        " open=" + std::to_string(openSessions) + answered(known ? Success : 19));
    return known ? Success : 19;
}

__declspec(dllexport) ULONG WINAPI MAPIResolveName(SessionHandle, ULONG_PTR, LPSTR name,
                                                   Flags flags, ULONG, MapiRecipDesc** recipient)
{
    const ULONG code = answer("MAPIResolveName", ++resolves);
    const std::string entry = utf8FromAnsi(name);
    // Logged before the early return, so refused lookups appear too; they leave *recipient
    // untouched.
    log("MAPIResolveName flags=" + hex(flags) + " name=" + field(entry) + answered(code));
    if (code != Success)
        return code;
    // One block, as MAPIFreeBuffer frees it: the description, then its strings.
    const size_t nameSize = std::strlen(name) + 1;
    // A name with an @ is taken as the address itself. Otherwise spaces go and letters become
    // small, so "Haus Post" puts "hauspost" before the fixed domain.
    std::string address = "SMTP:";
    if (std::strchr(name, '@')) {
        address += name;
    } else {
        for (const char* c = name; *c; ++c)
            if (*c != ' ')
                address += char(std::tolower(static_cast<unsigned char>(*c)));
        address += "@example.test";
    }
    // Both strings count their closing zero. For the name "Ab" that is 3 bytes, 21 for its address
    // and 4 for the entry id: 28 after the structure. A change to the layout below must change
    // this sum as well.
    const size_t total = sizeof(MapiRecipDesc) + nameSize + address.size() + 1 + 4;
    auto* block = static_cast<char*>(std::calloc(1, total));
    auto* d = reinterpret_cast<MapiRecipDesc*>(block);
    d->ulRecipClass = RecipientTo;
    d->lpszName = block + sizeof(MapiRecipDesc);
    std::memcpy(d->lpszName, name, nameSize);
    d->lpszAddress = d->lpszName + nameSize;
    std::memcpy(d->lpszAddress, address.c_str(), address.size() + 1);
    // A caller that passes the entry id on to the send shows up there as eid=4.
    d->ulEIDSize = 4;
    d->lpEntryID = d->lpszAddress + address.size() + 1;
    std::memcpy(d->lpEntryID, "QEID", 4);
    *recipient = d;
    ++openBuffers;
    return Success;
}

// The block must come back here, to the same runtime that allocated it. Null is logged and
// succeeds but leaves the count alone.
__declspec(dllexport) ULONG WINAPI MAPIFreeBuffer(LPVOID buffer)
{
    if (buffer)
        --openBuffers;
    log("MAPIFreeBuffer open=" + std::to_string(openBuffers) + answered(Success));
    std::free(buffer);
    return Success;
}

#ifndef RECORDING_MAPI_ANSI
__declspec(dllexport) ULONG WINAPI
    MAPISendMailW(SessionHandle, ULONG_PTR, MapiMessageW* message, Flags flags, ULONG)
{
    // Shares its counter and its name in the answers file with the ANSI form, so a test numbers
    // sends without knowing which one is used. The log line still names the function really
    // called.
    const ULONG code = answer("MAPISendMail", ++sends);
    std::string line = "MAPISendMailW flags=" + hex(flags) +
                       " subject=" + field(utf8(message->lpszSubject), message->lpszSubject) +
                       " body=" + field(utf8(message->lpszNoteText), message->lpszNoteText);
    // Recipients follow in the order of the message. A null address is written as null, a null
    // name as "".
    for (ULONG i = 0; i < message->nRecipCount; ++i) {
        const MapiRecipDescW& r = message->lpRecips[i];
        line += std::string(r.ulRecipClass == RecipientCc   ? " cc="
                            : r.ulRecipClass == RecipientTo ? " to="
                                                            : " other=") +
                field(utf8(r.lpszName)) + "," + field(utf8(r.lpszAddress), r.lpszAddress) +
                ",eid=" + std::to_string(r.ulEIDSize);
    }
    log(line + answered(code));
    return code;
}
#endif

__declspec(dllexport) ULONG WINAPI
    MAPISendMail(SessionHandle, ULONG_PTR, MapiMessage* message, Flags flags, ULONG)
{
    const ULONG code = answer("MAPISendMail", ++sends);
    std::string line = "MAPISendMail flags=" + hex(flags) + " subject=" +
                       field(utf8FromAnsi(message->lpszSubject), message->lpszSubject) +
                       " body=" + field(utf8FromAnsi(message->lpszNoteText), message->lpszNoteText);
    for (ULONG i = 0; i < message->nRecipCount; ++i) {
        // Anything but Cc is written as to= here; the wide form also has other=.
        const MapiRecipDesc& r = message->lpRecips[i];
        line += std::string(r.ulRecipClass == RecipientCc ? " cc=" : " to=") +
                field(utf8FromAnsi(r.lpszName)) + "," +
                field(utf8FromAnsi(r.lpszAddress), r.lpszAddress) +
                ",eid=" + std::to_string(r.ulEIDSize);
    }
    // A refused send is logged in full too, with its code at the end.
    log(line + answered(code));
    return code;
}

} // extern "C"

#endif
