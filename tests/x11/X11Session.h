#pragma once

// Every test program of this folder runs on an X server of its own: Xvfb with openbox,
// started before main(), so the test main finds QT_QPA_PLATFORM=xcb and the DISPLAY of that
// server. Listing the tests (test discovery) needs no server and stays offscreen.

#include "support/XServer.h"

#include <QByteArray>
#include <QFile>

namespace quelvor::test {

inline XServer* startSession()
{
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return nullptr;
    }
    static XServer server(XServer::WindowManager::Openbox);
    qputenv("DISPLAY", server.display().toLocal8Bit());
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
    return &server;
}

inline XServer* const sessionServer = startSession();

// The server of this test program.
inline XServer& session()
{
    return *sessionServer;
}

} // namespace quelvor::test
