#pragma once

// A server of the tests run by a Python helper of tests/support: the helper prints its ports
// on one line once the server answers, and stops the server when its standard input closes,
// so that a test that dies takes the server with it.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quelvor::test {

class HelperDaemon
{
public:
    HelperDaemon() = default;
    ~HelperDaemon() { stop(); }
    HelperDaemon(const HelperDaemon&) = delete;
    HelperDaemon& operator=(const HelperDaemon&) = delete;

    // Starts the helper script with its arguments and waits up to startMs for its line of
    // ports; the line, trimmed, or empty with errorString() saying why.
    QByteArray start(const QString& script, const QStringList& arguments, const QString& server,
                     int startMs)
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(QStringList{script} + arguments);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return failed(QStringLiteral("cannot start python3"));
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_process.waitForReadyRead(startMs))
                return failed(server + QStringLiteral(" did not start: ") +
                              QString::fromUtf8(m_process.readAllStandardError()));
            out += m_process.readAllStandardOutput();
        }
        return out.trimmed();
    }

    // Closes the helper's input and waits up to stopMs for it to end, then kills it.
    void stop(int stopMs = 15000)
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(stopMs)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString errorString() const { return m_error; }

private:
    QByteArray failed(const QString& why)
    {
        m_error = why;
        return {};
    }

    QProcess m_process;
    QString m_error;
};

} // namespace quelvor::test
