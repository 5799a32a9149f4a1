/*
 * Judges the characters of an address and converts its domain for sending. The two checks return
 * the first reason found, or nullopt, while asciiDomain reports nothing and expects a domain that
 * domainProblem has passed. A local part is walked code point by code point and then normalised as
 * a whole. A domain is split at its dots, and each label that is not plain ASCII goes through
 * normalisation, the IDNA lookup and a check of its decoded characters. AddressSyntax.cpp tests
 * the shape of the address before it calls the checks.
 */
#include "platform/mailsystem/message/AddressCharacters.h"

#include "core/Text.h"

#include <QStringList>
#include <arpa/inet.h>
#include <cstdlib>
#include <idn2.h>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::message {

namespace {

QString codePointName(char32_t c)
{
    return u"U+"_s + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
}

bool isMark(char32_t c)
{
    const QChar::Category k = QChar::category(c);
    return k == QChar::Mark_NonSpacing || k == QChar::Mark_SpacingCombining ||
           k == QChar::Mark_Enclosing;
}

// Calls check(c, atomStart) for every code point; stops at the first reason it gives.
template <typename Check> std::optional<QString> forEachCodePoint(QStringView text, Check check)
{
    bool atomStart = true;
    // Steps by code point, not by code unit. An unpaired surrogate is handed to the check as it
    // is. For "a.b" the atomStart flags are true, false, true.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (auto problem = check(c, atomStart))
            return problem;
        atomStart = c == u'.' || c == u'@';
    }
    return std::nullopt;
}

std::optional<QString> encodedWordProblem(QStringView text)
{
    if (text.contains(u"=?"_s))
        return u"\"=?\" würde als kodiertes Wort gelesen"_s;
    return std::nullopt;
}

std::optional<QString> labelCharacterProblem(char32_t c, bool)
{
    // The range test must come before the cast: cut to 16 bits, U+1000A would look like the line
    // feed U+000A.
    if (c < 0x10000 && isControlOrBreak(QChar(char16_t(c))))
        return u"Steuerzeichen "_s + codePointName(c);
    if (isBidiControl(c))
        return u"Zeichen zur Schreibrichtung "_s + codePointName(c);
    return std::nullopt;
}

// Full-width "＠" or "，" and every other compatibility form: a reader that normalises
// would see other characters, specials among them.
std::optional<QString> normalisationProblem(QStringView text)
{
    // The whole text is compared because composition spans code points: "e" followed by U+0301
    // turns into one character, though each is unchanged alone. In that case the loop below finds
    // no culprit and the reason names none.
    const QString whole = text.toString();
    if (whole.normalized(QString::NormalizationForm_KC) == whole)
        return std::nullopt;
    std::optional<char32_t> culprit;
    forEachCodePoint(text, [&](char32_t c, bool) -> std::optional<QString> {
        const QString one = QString::fromUcs4(&c, 1);
        if (one.normalized(QString::NormalizationForm_KC) == one)
            return std::nullopt;
        culprit = c;
        // An empty but engaged optional, only to stop the walk; nullopt would go on to the next
        // code point.
        return QString();
    });
    QString why = u"Zeichen, die eine Normalisierung in andere verwandelt"_s;
    if (culprit)
        why += u" (etwa Vollbreite; hier "_s + codePointName(*culprit) + u')';
    return why;
}

// Needs both brackets in place, as isDomainLiteral ensures, since the first and last characters
// are cut off unseen.
std::optional<QString> literalProblem(QStringView literal)
{
    const QStringView inner = literal.sliced(1, literal.size() - 2);
    if (!isAscii(inner))
        return u"Adressliteral mit Zeichen außerhalb von ASCII"_s;
    QByteArray bytes = inner.toLatin1();
    int family = AF_INET;
    // The size test keeps first(5) in range. A bare "IPv6:" therefore stays AF_INET and is refused
    // by inet_pton.
    if (bytes.size() > 5 && bytes.first(5).compare("IPv6:", Qt::CaseInsensitive) == 0) {
        family = AF_INET6;
        bytes.remove(0, 5);
    }
    unsigned char address[16];
    if (inet_pton(family, bytes.constData(), address) != 1)
        return u"Adressliteral ist weder eine IPv4- noch eine IPv6-Adresse"_s;
    return std::nullopt;
}

// False for "xn--" labels too, although they are ASCII, so that labelProblem puts them through the
// IDNA checks.
bool isPlainAsciiLabel(QStringView label)
{
    return isAscii(label) && !label.startsWith(u"xn--"_s, Qt::CaseInsensitive);
}

// The label as a reader decodes it; empty when libidn2 cannot.
QString unicodeLabel(const QByteArray& label)
{
    char* decoded = nullptr;
    if (idn2_to_unicode_8z8z(label.constData(), &decoded, 0) != IDN2_OK)
        return {};
    QString text = QString::fromUtf8(decoded);
    std::free(decoded);
    return text;
}

std::optional<QString> labelProblem(QStringView label)
{
    if (isPlainAsciiLabel(label))
        return std::nullopt;
    if (auto problem = normalisationProblem(label))
        return problem;
    const QByteArray utf8 = label.toUtf8();
    uint8_t* ace = nullptr;
    // No mapping (IDN2_NO_TR46): the label must already be what IDNA 2008 allows, since
    // nothing may turn it into another one on the way.
    const int rc =
        idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8.constData()), &ace, IDN2_NO_TR46);
    // Only the return code matters here; asciiDomain repeats the call to get the A-label. Starting
    // ace as null keeps this free harmless when nothing was allocated.
    std::free(ace);
    if (rc != IDN2_OK)
        return u"kein gültiger internationaler Domainname nach IDNA 2008 ("_s +
               QString::fromUtf8(idn2_strerror_name(rc)) + u')';
    // An A-label shows only ASCII, so its real characters can be judged only after decoding.
    const QString decoded = unicodeLabel(utf8);
    if (decoded.isEmpty())
        return u"Domainteil lässt sich nicht dekodieren"_s;
    return forEachCodePoint(decoded, labelCharacterProblem);
}

} // namespace

std::optional<QString> localPartProblem(QStringView local)
{
    // Comes before the ASCII shortcut because "=?" is itself ASCII and legal in an atom.
    if (auto problem = encodedWordProblem(local))
        return problem;
    if (isAscii(local))
        return std::nullopt;
    auto problem =
        forEachCodePoint(local, [](char32_t c, bool atomStart) -> std::optional<QString> {
            if (c < 0x80)
                return std::nullopt;
            if (auto p = labelCharacterProblem(c, atomStart))
                return p;
            switch (QChar::category(c)) {
            case QChar::Other_Format:
            case QChar::Other_Surrogate:
            case QChar::Other_NotAssigned:
            case QChar::Separator_Space:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
                return u"Zeichen "_s + codePointName(c) + u" ist unsichtbar oder nicht vergeben"_s;
            default:
                break;
            }
            // Inside an atom a mark may stand: "q" with U+0301 passes, as no composed form exists,
            // while "e" with U+0301 is left to normalisationProblem below.
            if (atomStart && isMark(c))
                return u"Zeichen "_s + codePointName(c) +
                       u" verbindet sich mit dem Zeichen davor"_s;
            return std::nullopt;
        });
    if (problem)
        return problem;
    return normalisationProblem(local);
}

std::optional<QString> domainProblem(QStringView domain)
{
    if (domain.startsWith(u'['))
        return literalProblem(domain);
    // Plain ASCII labels leave labelProblem at once, so "=?" has to be looked for here.
    if (auto problem = encodedWordProblem(domain))
        return problem;
    for (const QStringView label : domain.tokenize(u'.')) {
        if (auto problem = labelProblem(label))
            return problem;
    }
    return std::nullopt;
}

// Works label by label, so "bücher.example" becomes "xn--bcher-kva.example" with the second label
// untouched.
QString asciiDomain(QStringView domain)
{
    if (domain.startsWith(u'['))
        return domain.toString();
    QStringList labels;
    for (const QStringView label : domain.tokenize(u'.')) {
        if (isPlainAsciiLabel(label) || label.startsWith(u"xn--"_s, Qt::CaseInsensitive)) {
            labels.append(label.toString());
            continue;
        }
        const QByteArray utf8 = label.toUtf8();
        uint8_t* ace = nullptr;
        const int rc =
            idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8.constData()), &ace, IDN2_NO_TR46);
        // A refused label is kept as given. labelProblem makes the same call with the same flag,
        // so a domain it accepted should convert. The text is copied before ace is freed.
        labels.append(rc == IDN2_OK ? QString::fromLatin1(reinterpret_cast<const char*>(ace))
                                    : label.toString());
        std::free(ace);
    }
    return labels.join(u'.');
}

} // namespace quelvor::mailsystem::message
