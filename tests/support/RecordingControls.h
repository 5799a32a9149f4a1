#pragma once

// The two mail controls without a mail system behind them, for the behaviour above them:
// every call is written into a log of the test's (beside its status lines, say), and any
// call may be made to raise the error a mail system would. They keep the controls' contract
// (Controls.h): a message member without a signed-on session raises 32019, every error
// leaves with the control's name as its source.

#include "core/Error.h"
#include "mail/Run.h"
#include "platform/mapi/Controls.h"
#include "support/Fakes.h"

#include <QMap>
#include <QStringList>

namespace quelvor::test {

// The log and the errors both controls share. A call is logged by its name, then its values
// ("SignOn hans password", "Recip 0 1 Meier", "Send dialog ..."); the error set for the
// n-th call of a name (1 first) is raised by that call, after it was logged.
class ControlScript
{
public:
    explicit ControlScript(QStringList& log) : m_log(log) {}

    void failAt(const QString& call, int n, const Error& error)
    {
        m_errors.insert({call, n}, error);
    }

    void call(const QString& name, const QString& values = {})
    {
        m_log.append(values.isEmpty() ? name : name + u' ' + values);
        const int n = ++m_counts[name];
        const auto it = m_errors.constFind({name, n});
        if (it != m_errors.constEnd())
            throw *it;
    }

    qint32 signedOn = 0; // the session, 0 when none

private:
    QStringList& m_log;
    QMap<QString, int> m_counts;
    QMap<std::pair<QString, int>, Error> m_errors;
};

class RecordingSession : public mapi::SessionControl
{
public:
    explicit RecordingSession(ControlScript& script) : m_script(script) {}

    void setUserName(const QString& userName) override { m_user = userName; }
    void setPassword(const Secret& password) override { m_password = password.copy(); }
    void SignOn() override
    {
        mapi::asControl(src::Session, [&] {
            m_script.call(QStringLiteral("SignOn"),
                          m_user +
                              (m_password.isEmpty() ? QString() : QStringLiteral(" password")));
            m_password = Secret();
            m_script.signedOn = ++m_sessions;
        });
    }
    qint32 SessionID() const override { return m_script.signedOn; }
    void SignOff() override
    {
        mapi::asControl(src::Session, [&] {
            if (m_script.signedOn == 0)
                throw mailError(err::MapiInvalidSession);
            m_script.signedOn = 0;
            m_script.call(QStringLiteral("SignOff"));
        });
    }

private:
    ControlScript& m_script;
    QString m_user;
    Secret m_password;
    qint32 m_sessions = 0;
};

class RecordingMessages : public mapi::MessageControl
{
public:
    explicit RecordingMessages(ControlScript& script) : m_script(script) {}

    void setSessionID(qint32 sessionId) override { m_session = sessionId; }
    void Compose() override
    {
        member([&] {
            m_subject.clear();
            m_text.clear();
            m_recipients = 0;
            m_script.call(QStringLiteral("Compose"));
        });
    }
    void setMsgSubject(const QString& subject) override { m_subject = subject; }
    void setMsgNoteText(const QString& text) override { m_text = text; }
    void setAddressResolveUI(bool allowed) override { m_resolveUi = allowed; }
    void setRecipIndex(qint32 index) override
    {
        member([&] {
            if (index < 0 || index > m_recipients)
                throw mailError(err::MapiInvalidRecips);
            if (index == m_recipients)
                ++m_recipients;
            m_index = index;
        });
    }
    void setRecipType(qint16 type) override { m_type = type; }
    void setRecipDisplayName(const QString& name) override
    {
        member([&] {
            m_script.call(QStringLiteral("Recip"),
                          QString::number(m_index) + u' ' + QString::number(m_type) + u' ' + name);
        });
    }
    void setRecipAddress(const QString& address) override
    {
        if (!address.isEmpty())
            m_script.call(QStringLiteral("Address"), address);
    }
    void ResolveName() override
    {
        member([&] {
            m_script.call(QStringLiteral("ResolveName"),
                          m_resolveUi ? QStringLiteral("ui") : QStringLiteral("noUi"));
        });
    }
    void Send(bool dialog) override
    {
        member([&] {
            m_script.call(QStringLiteral("Send"),
                          (dialog ? QStringLiteral("dialog ") : QStringLiteral("noDialog ")) +
                              m_subject + u'|' + m_text);
        });
    }

private:
    template <typename Body> void member(Body body)
    {
        mapi::asControl(src::Messages, [&] {
            if (m_session == 0 || m_session != m_script.signedOn)
                throw mailError(err::MapiInvalidSession);
            body();
        });
    }

    ControlScript& m_script;
    qint32 m_session = 0;
    QString m_subject;
    QString m_text;
    bool m_resolveUi = false;
    qint32 m_recipients = 0;
    qint32 m_index = -1;
    qint16 m_type = 0;
};

// A run in process over the recording controls, with fakes for the clock, the pause, the
// error box, the end of the program and the status list, all writing into one log. The
// settings start as a silent run of "job.txt" in the program folder, without a login.
struct ControlsRig
{
    explicit ControlsRig(const QString& programFolder)
        : run{status, settings, sess, mess, sleeper, box, end, programFolder}
    {
        settings.sInputDat = QStringLiteral("job.txt");
        settings.sMailUser = QStringLiteral("?");
        settings.bMailDialog = false;
    }

    QStringList log;
    ControlScript script{log};
    Settings settings;
    CountingSleeper sleeper;
    RecordingBox box;
    RecordingEnd end;
    RecordingStatus status{&log};
    RecordingSession sess{script};
    RecordingMessages mess{script};
    Run run;
};

} // namespace quelvor::test
