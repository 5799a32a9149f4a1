#pragma once

// Whether the characters of an address stay what they are wherever it goes: through our
// composer, a reader's Unicode normalisation, an IDNA mapping or an RFC 2047 decoder. A
// reason in German when not, so the error can name the cause; nothing here raises.

#include <QString>
#include <QStringView>
#include <optional>

namespace quelvor::mailsystem::message {

// The local part: ASCII as it is; any other character only when no normalisation (NFC,
// NFKC) would change it, it is no control, format, private-use, unassigned or blank
// character, and no combining mark opens an atom (it would join the "<", "." or "@" before
// it). Never an encoded word ("=?").
std::optional<QString> localPartProblem(QStringView local);

// The domain: an address literal ("[192.0.2.1]", "[IPv6:2001:db8::1]") or a name. ASCII
// labels stay as they are; a label with other characters must be a valid U-label and an
// "xn--" label a valid A-label of IDNA 2008 (libidn2, no mapping), whose characters pass
// the rule of the local part as well.
std::optional<QString> domainProblem(QStringView domain);

// A domain without a problem as it goes on the wire: each label with other than ASCII as
// its A-label ("xn--..."), everything else exactly as given.
QString asciiDomain(QStringView domain);

} // namespace quelvor::mailsystem::message
