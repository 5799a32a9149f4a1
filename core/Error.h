#pragma once

// The one error type of the program. Every failure, from the helpers up to the mail system,
// is raised as an Error; nothing returns error codes.
//
// Numbers:
//   5  invalid procedure call or argument      53  file not found
//   6  overflow                                57  device I/O error
//   7  out of memory                           75  path/file access error
//  94  invalid use of null                     76  path not found
//   32000 + the Simple MAPI code for the mail system: 32001 cancelled by the user,
//   32002 failure, 32003 login failed, 32014 unknown recipient, 32019 invalid session,
//   32021 ambiguous recipient, 32023 network failure, 32025 invalid recipients,
//   32026 not supported.
//
// Source: "Quelvor" for the program's own routines and its files. An error raised inside a
// mail control, whichever module below it raised it, carries the name of that control,
// "MAPISession" or "MAPIMessages"; the control sets it as the error passes out.
//
// Descriptions are German and name the cause: the standard text of the number, then what
// failed. No description ever holds a password.
//
// Temporary: a failure that may pass by itself (no connection, a time limit, a peer's 4xx
// reply, a local MTA's EX_TEMPFAIL). A queue keeps such a message for a later attempt; any
// other failure is final for it.

#include <QString>
#include <exception>
#include <string>

namespace quelvor {

namespace err {
inline constexpr qint32 InvalidCall = 5;
inline constexpr qint32 Overflow = 6;
inline constexpr qint32 OutOfMemory = 7;
inline constexpr qint32 FileNotFound = 53;
inline constexpr qint32 DeviceIo = 57;
inline constexpr qint32 PathFileAccess = 75;
inline constexpr qint32 PathNotFound = 76;
inline constexpr qint32 InvalidNull = 94;

inline constexpr qint32 MapiUserAbort = 32001;
inline constexpr qint32 MapiFailure = 32002;
inline constexpr qint32 MapiLoginFailure = 32003;
inline constexpr qint32 MapiUnknownRecipient = 32014;
inline constexpr qint32 MapiInvalidSession = 32019;
inline constexpr qint32 MapiAmbiguousRecipient = 32021;
inline constexpr qint32 MapiNetworkFailure = 32023;
inline constexpr qint32 MapiInvalidRecips = 32025;
inline constexpr qint32 MapiNotSupported = 32026;
} // namespace err

namespace src {
inline constexpr char16_t Program[] = u"Quelvor";
inline constexpr char16_t Session[] = u"MAPISession";
inline constexpr char16_t Messages[] = u"MAPIMessages";
} // namespace src

class Error : public std::exception
{
public:
    Error(qint32 number, QString source, QString description, QString helpFile = {},
          qint32 helpContext = 0);

    qint32 number() const { return m_number; }
    const QString& source() const { return m_source; }
    const QString& description() const { return m_description; }
    const QString& helpFile() const { return m_helpFile; }
    qint32 helpContext() const { return m_helpContext; }

    // The recipient entry the error is about, as the caller wrote it; empty when it is
    // about none.
    const QString& entry() const { return m_entry; }
    Error& setEntry(QString entry);
    Error& setSource(QString source);

    bool temporary() const { return m_temporary; }
    Error& setTemporary(bool temporary = true);

    const char* what() const noexcept override { return m_what.c_str(); }

private:
    qint32 m_number;
    QString m_source;
    QString m_description;
    QString m_helpFile;
    qint32 m_helpContext;
    QString m_entry;
    bool m_temporary = false;
    std::string m_what;
};

// The standard German description of a number, empty for numbers without one.
QString standardDescription(qint32 number);

// An error of the program's own routines (source "Quelvor"): the standard description, then
// the cause when one is given.
Error programError(qint32 number, const QString& cause = {});

// A file error (source "Quelvor"): the standard description, the path, then the operating
// system's reason in brackets.
Error fileError(qint32 number, const QString& path, const QString& reason);

// An error of the mail system: the standard description, then the cause when one is given.
// The source is left to the control the error passes through.
Error mailError(qint32 number, const QString& cause = {});

// The same error with a note added to its description: what else the user must know. The
// entry and whether it is temporary stay as they were.
Error withNote(const Error& error, const QString& note);

} // namespace quelvor
