#pragma once

// What the fuzz targets share: a broken promise ends the run loudly, scratch files for the
// readers that take a path, raw UTF-16 text from the fuzzer's bytes, and an independent
// reading of composed messages with GMime's parser (not the code that wrote them).

#include "platform/mailsystem/message/MailTypes.h"
#include "support/MessageHeaders.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace quelvor::fuzz {

// Prints what broke (and the detail, escaped) and aborts, so libFuzzer keeps the input.
[[noreturn]] void broken(const char* what, const QString& detail = {});

inline void require(bool ok, const char* what, const QString& detail = {})
{
    if (!ok)
        broken(what, detail);
}

// Writes bytes to a file of that name in a scratch folder of the process; its path.
QString scratchFile(const QString& name, QByteArrayView bytes);

// The bytes as raw 16-bit characters, two bytes each in the machine's order, lone surrogates
// and NULs included; an odd last byte is left out.
QString rawUtf16(QByteArrayView bytes);

// CR LF line ends only, no NUL, no line over 998 octets.
void requireWireForm(const QByteArray& message);

// GMime set up for direct calls (the composer sets it up for its own).
void initGMime();

// A composed message as GMime's parser reads it.
struct ReadBack
{
    bool parsed = false;
    QStringList headerNames; // in the order of the message
    QList<mailsystem::message::Mailbox> from, to, cc;
    QString subject;
    QByteArray body; // the text part's content, transfer encoding undone
};
ReadBack readBack(const QByteArray& message);

// The address as GMime reads it from a header (A-labels decoded), for comparing with what
// readBack gives.
QString asGMimeReads(const QString& address);

using test::unfoldedHeader;

// Each address stands in the message as it was given, in the order given, within the values
// of the named headers (unfolded, one after the other).
void requireAsItStands(const QByteArray& message, const QByteArrayList& headers,
                       const QStringList& addresses, const char* what);

// The text as a header shows it: line break runs as one blank, other control and bidi
// characters as one blank each. What a reader must get back for a subject or name.
QString flattened(const QString& text);

} // namespace quelvor::fuzz
