#include "support/XServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace quelvor::test {

namespace {

// Only a bound for what never comes: the waits end as soon as the server is there.
constexpr int StartLimitMs = 60000;

std::runtime_error failure(const QString& what)
{
    return std::runtime_error(what.toStdString());
}

} // namespace

XServer::XServer(WindowManager wm)
{
    startServer();
    if (wm == WindowManager::Openbox)
        startWindowManager();
}

XServer::XServer(WindowManager wm, QSize screen) : m_screen(screen)
{
    startServer();
    if (wm == WindowManager::Openbox)
        startWindowManager();
}

XServer::~XServer()
{
    for (QProcess* p : {m_windowManager.get(), &m_server}) {
        if (!p || p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

void XServer::startServer()
{
    // Xvfb writes the number it took to standard output once it accepts connections.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s,
                               QString::number(m_screen.width()) + u'x' +
                                   QString::number(m_screen.height()) + u"x24"_s,
                               u"-nolisten"_s, u"tcp"_s, u"-noreset"_s});
    if (!m_server.waitForStarted(StartLimitMs))
        throw failure(u"Xvfb did not start"_s);
    QByteArray number;
    const QDeadlineTimer deadline(StartLimitMs);
    while (!number.contains('\n')) {
        if (deadline.hasExpired() || m_server.state() == QProcess::NotRunning)
            throw failure(u"Xvfb gave no display number: "_s +
                          QString::fromLocal8Bit(m_server.readAllStandardError()));
        m_server.waitForReadyRead(100);
        number += m_server.readAllStandardOutput();
    }
    m_display = u':' + QString::fromLatin1(number.trimmed());
}

void XServer::startWindowManager()
{
    if (!m_scratch.isValid())
        throw failure(u"no folder for the window manager"_s);
    m_windowManager = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, m_display);
    m_windowManager->setProcessEnvironment(env);
    m_windowManager->setProcessChannelMode(QProcess::MergedChannels);
    m_windowManager->setStandardOutputFile(m_scratch.filePath(u"openbox.log"_s));
    // Openbox puts up its check window (EWMH) early in its start-up. A window mapped after
    // that but before its event loop runs can have the request read into openbox's own queue
    // and left there, unmanaged and unmapped, until some later event wakes openbox up. Its
    // start-up command runs once it is done, just before that loop.
    const QString running = m_scratch.filePath(u"running"_s);
    m_windowManager->start(u"openbox"_s,
                           {u"--sm-disable"_s, u"--startup"_s, u"touch '"_s + running + u'\''});
    if (!m_windowManager->waitForStarted(StartLimitMs))
        throw failure(u"openbox did not start"_s);
    const QDeadlineTimer deadline(StartLimitMs);
    while (!QFile::exists(running)) {
        if (deadline.hasExpired() || m_windowManager->waitForFinished(20))
            throw failure(u"openbox did not come up on "_s + m_display + u":\n"_s + describe());
    }
    settleKeyboard();
}

void XServer::settleKeyboard()
{
    // The first key typed through XTEST switches the server's keyboard over to the XTEST
    // device, which tells every client of a new keyboard map. Openbox then lets go of all
    // its key grabs and takes them anew, and a key arriving meanwhile can pass it by (alt+F4
    // then reaches the window instead of closing it). That first key is typed here, before
    // any test types; nothing binds a lone Shift.
    client(u"xdotool"_s, {u"key"_s, u"shift"_s});
    // Openbox handles its events in order: once it has answered a request sent after the
    // key, it holds its grabs again. The request: one desktop more, and back.
    const auto desktops = [this] {
        return client(u"xdotool"_s, {u"get_num_desktops"_s}).trimmed().toInt();
    };
    const int count = desktops();
    for (const int n : {count + 1, count}) {
        client(u"xdotool"_s, {u"set_num_desktops"_s, QString::number(n)});
        const QDeadlineTimer deadline(StartLimitMs);
        while (desktops() != n) {
            if (deadline.hasExpired())
                throw failure(u"openbox did not answer on "_s + m_display + u":\n"_s + describe());
            QThread::msleep(20);
        }
    }
}

bool XServer::tryClient(const QString& program, const QStringList& arguments, QString* output) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, m_display);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForFinished(StartLimitMs)) {
        p.kill();
        p.waitForFinished();
        throw failure(program + u" hung"_s);
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString XServer::client(const QString& program, const QStringList& arguments) const
{
    QString out;
    if (!tryClient(program, arguments, &out))
        throw failure(program + u' ' + arguments.join(u' ') + u" failed"_s);
    return out;
}

QStringList XServer::waitForWindows(const QString& titlePattern, int atLeast,
                                    std::chrono::milliseconds limit) const
{
    const QDeadlineTimer deadline(limit);
    for (;;) {
        QString out;
        tryClient(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, titlePattern}, &out);
        QStringList ids = out.split(u'\n', Qt::SkipEmptyParts);
        if (ids.size() >= atLeast || deadline.hasExpired())
            return ids;
        QThread::msleep(50);
    }
}

QRect XServer::geometry(const QString& windowId) const
{
    // xwininfo's absolute place is the client area's; xdotool's is off by the frame.
    const QString out = client(u"xwininfo"_s, {u"-id"_s, windowId});
    const auto value = [&](const QString& key) {
        const QRegularExpression line(QRegularExpression::escape(key) + u":\\s*(-?\\d+)"_s);
        return line.match(out).captured(1).toInt();
    };
    return QRect(value(u"Absolute upper-left X"_s), value(u"Absolute upper-left Y"_s),
                 value(u"Width"_s), value(u"Height"_s));
}

void XServer::key(const QString& keys) const
{
    client(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, keys});
}

void XServer::click(QPoint at) const
{
    client(u"xdotool"_s,
           {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s, u"1"_s});
}

QString XServer::otherThan(const QStringList& windowIds, QSize size) const
{
    for (const QString& id : windowIds)
        if (geometry(id).size() != size)
            return id;
    return {};
}

void XServer::activate(const QString& windowId) const
{
    client(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, windowId});
}

QString XServer::activeWindow() const
{
    QString out;
    if (!tryClient(u"xdotool"_s, {u"getactivewindow"_s}, &out))
        return {};
    return out.trimmed();
}

QString XServer::describe(const QStringList& windowIds) const
{
    QString text = u"X server "_s + m_display;
    if (m_windowManager) {
        m_windowManager->waitForFinished(0); // takes note of its end
        text +=
            m_windowManager->state() == QProcess::Running
                ? u", openbox running"_s
                : u", openbox gone (exit "_s + QString::number(m_windowManager->exitCode()) + u')';
        QFile log(m_scratch.filePath(u"openbox.log"_s));
        if (log.open(QIODevice::ReadOnly))
            text += u"; it said:\n"_s + QString::fromLocal8Bit(log.readAll().right(4000));
    }
    text += u'\n';
    const auto run = [&](const QString& program, const QStringList& arguments) {
        QString out;
        try {
            if (!tryClient(program, arguments, &out))
                out += u"(failed)\n"_s;
        } catch (const std::runtime_error& e) {
            out = QString::fromLocal8Bit(e.what()) + u'\n';
        }
        return program + u' ' + arguments.join(u' ') + u":\n"_s + out;
    };
    text += run(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s, u"_NET_CLIENT_LIST"_s,
                             u"_NET_ACTIVE_WINDOW"_s});
    text += run(u"xdotool"_s, {u"getwindowfocus"_s});
    text += run(u"xwininfo"_s, {u"-root"_s, u"-children"_s});
    for (const QString& id : windowIds) {
        text += run(u"xwininfo"_s, {u"-id"_s, id});
        text += run(u"xprop"_s, {u"-id"_s, id, u"WM_NAME"_s, u"WM_STATE"_s, u"_NET_WM_STATE"_s,
                                 u"_NET_FRAME_EXTENTS"_s, u"WM_HINTS"_s});
    }
    return text;
}

int inkedLines(const QImage& image, const QRect& area)
{
    int lines = 0;
    bool inLine = false;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        bool inked = false;
        for (int x = inside.left(); x <= inside.right() && !inked; ++x)
            inked = qGray(image.pixel(x, y)) < 128;
        if (inked && !inLine)
            ++lines;
        inLine = inked;
    }
    return lines;
}

} // namespace quelvor::test
