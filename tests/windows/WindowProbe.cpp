// Starts a program on the Windows desktop it runs on and looks at its window from outside, as
// a person would, through Win32 alone: the window's title, client area and frame, the text
// lines the screen shows in its status list, real key presses and the close box. It knows
// nothing of Qt.
//
//   window_probe.exe RESULT_FILE PROGRAM STEP...
//
// The steps run in order; each writes one line to RESULT_FILE (UTF-8), and a step that fails
// writes "fail ..." and ends the probe:
//   start:ARGS    start PROGRAM with the argument text ARGS, in the program's folder
//   window        wait for its visible top-level window: "window title=... client=WxH
//                 origin=X,Y frame=X,Y,WxH foreground=1"
//   lines:N       wait until the list shows N lines, noting each count seen on the way:
//                 "lines 2,3,4"
//   watch         the same until the program ends
//   hold:FILE     wait until FILE exists (the caller's sign that it has looked)
//   quiet:MS      the program still runs after MS milliseconds and the count has not moved
//   key:KEYS      key presses (alt+s, alt+e, tab, space, return) to the window
//   close         the close box (WM_CLOSE)
//   exit          wait for the program's end: "exit CODE"
// Every wait is bounded only so that a hang ends: the limit is far beyond any ordinary run.

#include "KeyPresses.h"

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>
#include <windows.h>

namespace {

constexpr DWORD WaitLimitMs = 180000;
constexpr DWORD PollMs = 20;
// The list's inside, in the client area: the list of the table at 8,8 (585 x 264) less its
// frame.
constexpr RECT ListInside{9, 9, 9 + 583, 9 + 262};

FILE* result = nullptr;

std::string utf8(const std::wstring& text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(size_t(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

void note(const std::string& line)
{
    std::fputs((line + "\n").c_str(), result);
    std::fflush(result);
}

[[noreturn]] void fail(const std::string& why)
{
    note("fail " + why);
    std::fclose(result);
    ::ExitProcess(3);
}

struct Program
{
    PROCESS_INFORMATION process{};
    HWND window = nullptr;
};

struct Search
{
    DWORD processId;
    HWND found;
};

BOOL CALLBACK visibleWindowOf(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER))
        return TRUE;
    search->found = window;
    return FALSE;
}

bool running(const Program& program)
{
    return ::WaitForSingleObject(program.process.hProcess, 0) == WAIT_TIMEOUT;
}

std::wstring title(HWND window)
{
    wchar_t text[512];
    const int n = ::GetWindowTextW(window, text, int(std::size(text)));
    return std::wstring(text, size_t(n > 0 ? n : 0));
}

// Rows of the list's inside with dark pixels, counted as one line each where a row without
// any lies between: black text on the light list, read back from the screen.
int shownLines(HWND window)
{
    POINT origin{ListInside.left, ListInside.top};
    ::ClientToScreen(window, &origin);
    const int width = ListInside.right - ListInside.left;
    const int height = ListInside.bottom - ListInside.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ before = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    ::GdiFlush();
    const auto* pixels = static_cast<const unsigned char*>(bits);
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < height; ++y) {
        bool inked = false;
        for (int x = 0; x < width && !inked; ++x) {
            const unsigned char* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 4;
            inked = (p[2] * 11 + p[1] * 16 + p[0] * 5) / 32 < 128; // Qt's qGray
        }
        if (inked && !inLine)
            ++lines;
        inLine = inked;
    }
    ::SelectObject(memory, before);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return lines;
}

void start(Program& program, const std::wstring& path, const std::wstring& arguments)
{
    std::wstring folder = path.substr(0, path.find_last_of(L"\\/"));
    std::wstring commandLine = L"\"" + path + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.c_str(), &startup, &program.process))
        fail("start: error " + std::to_string(::GetLastError()));
    note("started");
}

void findWindow(Program& program)
{
    const ULONGLONG until = ::GetTickCount64() + WaitLimitMs;
    Search search{program.process.dwProcessId, nullptr};
    while (::EnumWindows(visibleWindowOf, LPARAM(&search)), !search.found) {
        if (!running(program))
            fail("window: the program ended first");
        if (::GetTickCount64() > until)
            fail("window: none shown");
        ::Sleep(PollMs);
    }
    program.window = search.found;
    // The program asks to be the active window; it may get there a moment after it shows.
    while (::GetForegroundWindow() != program.window && ::GetTickCount64() < until)
        ::Sleep(PollMs);
    RECT client{};
    ::GetClientRect(program.window, &client);
    POINT origin{0, 0};
    ::ClientToScreen(program.window, &origin);
    RECT frame{};
    ::GetWindowRect(program.window, &frame);
    char line[256];
    std::snprintf(line, sizeof line,
                  " client=%ldx%ld origin=%ld,%ld frame=%ld,%ld,%ldx%ld foreground=%d",
                  client.right - client.left, client.bottom - client.top, origin.x, origin.y,
                  frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                  ::GetForegroundWindow() == program.window ? 1 : 0);
    note("window title=" + utf8(title(program.window)) + line);
}

void needWindow(const Program& program, const char* step)
{
    if (!program.window)
        fail(std::string(step) + ": no window yet");
}

// Samples the list until it shows wanted lines (or, with wanted < 0, until the program ends),
// noting each count on the way: "lines 2,3,4".
void sampleLines(const Program& program, int wanted)
{
    needWindow(program, "lines");
    std::vector<int> counts;
    const ULONGLONG until = ::GetTickCount64() + WaitLimitMs;
    for (;;) {
        const bool alive = running(program);
        const int n = alive ? shownLines(program.window) : -1;
        if (n >= 0 && (counts.empty() || counts.back() != n))
            counts.push_back(n);
        if ((wanted >= 0 && n == wanted) || !alive || ::GetTickCount64() > until)
            break;
        ::Sleep(PollMs);
    }
    std::string line = "lines ";
    for (size_t i = 0; i < counts.size(); ++i) {
        if (i)
            line += ',';
        line += std::to_string(counts[i]);
    }
    note(line);
    if (wanted >= 0 && (counts.empty() || counts.back() != wanted))
        fail("lines: " + std::to_string(wanted) + " never shown");
    if (wanted < 0 && running(program))
        fail("watch: the program still runs");
}

// Waits for a file the caller creates once it has looked at the window from its side.
void hold(const std::wstring& path)
{
    const ULONGLONG until = ::GetTickCount64() + WaitLimitMs;
    while (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (::GetTickCount64() > until)
            fail("hold: nobody let go");
        ::Sleep(PollMs);
    }
    note("held");
}

void stayQuiet(const Program& program, DWORD ms)
{
    needWindow(program, "quiet");
    const int before = shownLines(program.window);
    if (::WaitForSingleObject(program.process.hProcess, ms) != WAIT_TIMEOUT)
        fail("quiet: the program ended");
    const int after = shownLines(program.window);
    note("quiet lines " + std::to_string(before) + "," + std::to_string(after));
}

void keys(const Program& program, const std::string& spec)
{
    needWindow(program, "key");
    ::SetForegroundWindow(program.window);
    const ULONGLONG until = ::GetTickCount64() + WaitLimitMs;
    while (::GetForegroundWindow() != program.window) {
        if (::GetTickCount64() > until)
            fail("key: the window never became the foreground window");
        ::Sleep(PollMs);
    }
    size_t from = 0;
    while (from <= spec.size()) {
        const size_t end = std::min(spec.find(' ', from), spec.size());
        const std::string one = spec.substr(from, end - from);
        from = end + 1;
        if (one.empty())
            continue;
        const bool alt = one.rfind("alt+", 0) == 0;
        const std::string name = alt ? one.substr(4) : one;
        WORD key = 0;
        if (name == "tab")
            key = VK_TAB;
        else if (name == "space")
            key = VK_SPACE;
        else if (name == "return")
            key = VK_RETURN;
        else if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
            key = WORD(name[0] - 'a' + 'A');
        else
            fail("key: unknown key " + one);
        quelvor::test::keys::type(key, alt);
    }
    note("keys " + spec);
}

void waitForExit(const Program& program)
{
    if (::WaitForSingleObject(program.process.hProcess, WaitLimitMs) != WAIT_OBJECT_0)
        fail("exit: the program still runs");
    DWORD code = 0;
    ::GetExitCodeProcess(program.process.hProcess, &code);
    note("exit " + std::to_string(code));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    result = ::_wfopen(argv[1], L"wb");
    if (!result)
        return 2;
    const std::wstring path = argv[2];
    Program program;
    for (int i = 3; i < argc; ++i) {
        const std::wstring step = argv[i];
        const size_t colon = step.find(L':');
        const std::wstring name = step.substr(0, colon);
        const std::wstring value = colon == std::wstring::npos ? L"" : step.substr(colon + 1);
        if (name == L"start")
            start(program, path, value);
        else if (name == L"window")
            findWindow(program);
        else if (name == L"lines")
            sampleLines(program, std::stoi(value));
        else if (name == L"watch")
            sampleLines(program, -1);
        else if (name == L"hold")
            hold(value);
        else if (name == L"quiet")
            stayQuiet(program, DWORD(std::stoul(value)));
        else if (name == L"key")
            keys(program, utf8(value));
        else if (name == L"close") {
            needWindow(program, "close");
            ::PostMessageW(program.window, WM_CLOSE, 0, 0);
            note("closed");
        } else if (name == L"exit")
            waitForExit(program);
        else
            fail("unknown step " + utf8(step));
    }
    note("done");
    std::fclose(result);
    return 0;
}
