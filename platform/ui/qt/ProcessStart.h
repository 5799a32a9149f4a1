#pragma once

// What the process sets up before Qt starts, so that the program behaves under cron and in
// pipes as it does in a terminal.

#include <QString>
#include <cstdio>

namespace quelvor::ui::qt {

// The text in UTF-8 on the stream, flushed. Best effort: false when the stream is closed or
// its reader has gone.
bool writeUtf8(std::FILE* stream, const QString& text);

// A closed standard stream (quelvor /S >&-) is opened again on /dev/null: otherwise the next
// file or socket the program opens would get that number and receive the status echo or a
// report. A reader that went away (quelvor /S | head -1) makes a write fail instead of
// killing the program. Call first, before anything opens a file.
void prepareStandardStreams();

// Qt's notice that XDG_RUNTIME_DIR is not set, which every cron run would mail, is dropped;
// Qt's fallback folder is right. Every other message goes on as before.
void dropRuntimeDirNotice();

// While it lives, Qt's messages about a platform plugin that cannot connect are dropped: the
// start-up reports an unreachable display in one line of its own.
class PlatformProbe
{
public:
    PlatformProbe();
    ~PlatformProbe();
    PlatformProbe(const PlatformProbe&) = delete;
    PlatformProbe& operator=(const PlatformProbe&) = delete;
};

} // namespace quelvor::ui::qt
