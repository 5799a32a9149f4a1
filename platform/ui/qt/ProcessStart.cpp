#include "platform/ui/qt/ProcessStart.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace quelvor::ui::qt {

namespace {

QtMessageHandler previousHandler = nullptr;
std::atomic<bool> probing{false};

bool dropped(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR not set"_s))
        return true;
    if (!probing || !context.category)
        return false;
    return std::strcmp(context.category, "qt.qpa.xcb") == 0 ||
           std::strcmp(context.category, "qt.qpa.plugin") == 0;
}

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (dropped(type, context, message))
        return;
    if (previousHandler) {
        previousHandler(type, context, message);
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
#ifdef _WIN32
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
#else
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), line.size());
#endif
}

} // namespace

bool writeUtf8(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    return std::fflush(stream) == 0 && written;
}

void prepareStandardStreams()
{
#ifdef _WIN32
    // A stream that is not there stays closed: the C runtime gives a file opened later no
    // number of a standard stream, and a write to a missing one fails without harm.
#else
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is fd itself, since every lower one is open.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0)
            ::close(opened);
    }
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void dropRuntimeDirNotice()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    previousHandler = qInstallMessageHandler(filter);
}

PlatformProbe::PlatformProbe()
{
    dropRuntimeDirNotice();
    probing = true;
}

PlatformProbe::~PlatformProbe()
{
    probing = false;
}

} // namespace quelvor::ui::qt
