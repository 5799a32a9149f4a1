#pragma once

#include <QString>
#include <exception>
#include <string>

namespace quelvor {

// The one error type of the program. Every failure, from the helpers up to the mail
// system, is raised as an Error; nothing returns error codes.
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

    const char* what() const noexcept override { return m_what.c_str(); }

private:
    qint32 m_number;
    QString m_source;
    QString m_description;
    QString m_helpFile;
    qint32 m_helpContext;
    std::string m_what;
};

namespace err {
// Numbers raised by the program itself.
inline constexpr qint32 InvalidCall = 5;
inline constexpr qint32 Overflow = 6;
inline constexpr qint32 OutOfMemory = 7;
inline constexpr qint32 FileNotFound = 53;
inline constexpr qint32 DeviceIo = 57;
inline constexpr qint32 PathFileAccess = 75;
inline constexpr qint32 PathNotFound = 76;
inline constexpr qint32 InvalidNull = 94;

// Numbers raised by the mail controls: 32000 + the Simple MAPI code.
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

// The standard German description of a number, empty for numbers without one.
QString standardDescription(qint32 number);

// An error of the program's own routines (source "Quelvor") with the standard description.
Error programError(qint32 number);

// A file error: the standard description, then the operating system's reason.
Error fileError(qint32 number, const QString& path, const QString& reason);

// A mail control's error: the standard description, then the cause when one is given.
Error mapiError(qint32 number, const QString& source, const QString& cause = {});

} // namespace quelvor
