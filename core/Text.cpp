/*
 * Trims, shortens and cleans text before it is shown or processed further. The trimming functions
 * share one template and differ only in the characters they strip; peerText and escapeControls
 * share isControlOrBreak, the first blanking what it matches and the second writing it out.
 */
#include "core/Text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quelvor {

namespace {

// The result points into the caller's characters, which must outlive it. For a text that is
// stripped completely, begin reaches end, the second loop does not run and the view is empty.
template <typename Strip> QStringView trimmed(QStringView text, Strip strip)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text[begin]))
        ++begin;
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

QStringView trimSpaces(QStringView text)
{
    return trimmed(text, [](QChar c) { return c == u' '; });
}

QString trimSpaces(const QString& text)
{
    const QStringView inner = trimSpaces(QStringView(text));
    return inner.size() == text.size() ? text : inner.toString();
}

QStringView trimSpacesAndTabs(QStringView text)
{
    return trimmed(text, [](QChar c) { return c == u' ' || c == u'\t'; });
}

bool isControlOrBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029;
}

QString elided(const QString& text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    // One unit is set aside for the ellipsis: "abcdefg" with max 5 becomes "abcd…". If the fourth
    // unit were a high surrogate, it would go too, leaving three units and the ellipsis.
    qsizetype keep = max - 1;
    if (keep > 0 && text[keep - 1].isHighSurrogate())
        --keep;
    return text.left(keep) + u"…"_s;
}

QString peerText(QString text)
{
    constexpr qsizetype MaxPeerText = 400;
    for (QChar& c : text)
        if (isControlOrBreak(c))
            c = u' ';
    // Blanks from controls at either end go too.
    return elided(text.trimmed(), MaxPeerText);
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

QString escapeControls(const QString& text, Escape keep)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isControlOrBreak(c) || (c == u'\t' && keep == Escape::KeepTab))
            out += c;
        else if (c == u'\r')
            out += u"\\r"_s;
        else if (c == u'\n')
            out += u"\\n"_s;
        else if (c == u'\t')
            out += u"\\t"_s;
        else if (c.unicode() <= 0xFF)
            out += u"\\x"_s + QString::number(c.unicode(), 16).rightJustified(2, u'0');
        else
            out += u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0');
    }
    return out;
}

} // namespace quelvor
