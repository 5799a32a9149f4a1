// The job file's line reader against a splitter and decoder of its own, with the reader's
// block boundary put at any position of the input: the same lines, decoded the same way.
// The first two bytes of an input place the boundary; the rest is the file's text.

#include "FuzzSupport.h"
#include "core/Error.h"
#include "platform/system/TextFile.h"

#include <QList>

using namespace quelvor;
using fuzz::require;

namespace {

// The reader's block (platform/system/TextFile.cpp).
constexpr qsizetype BlockSize = qsizetype(64) * 1024;

// The oracle is not what is being explored: no coverage for it, which would cost more
// than the reader itself on the filler.
#if defined(__clang__)
#define ORACLE __attribute__((no_sanitize("coverage")))
#else
#define ORACLE
#endif

// Well-formed UTF-8 after the table of the Unicode standard (3.9, table 3-7).
ORACLE bool isUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        int follow;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b <= 0x7F) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            follow = 1;
        } else if (b == 0xE0) {
            follow = 2;
            low = 0xA0;
        } else if (b == 0xED) {
            follow = 2;
            high = 0x9F;
        } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
            follow = 2;
        } else if (b == 0xF0) {
            follow = 3;
            low = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            follow = 3;
        } else if (b == 0xF4) {
            follow = 3;
            high = 0x8F;
        } else {
            return false;
        }
        if (i + follow >= n)
            return false;
        for (int k = 1; k <= follow; ++k) {
            const unsigned char c = p[i + k];
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (c < lo || c > hi)
                return false;
        }
        i += follow + 1;
    }
    return true;
}

// Windows-1252 as Microsoft's table gives it; the five unassigned bytes as the controls of
// the same number.
ORACLE QString fromWindows1252(QByteArrayView bytes)
{
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text.append(QChar(b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b)));
    }
    return text;
}

ORACLE QString decoded(QByteArrayView line)
{
    return isUtf8(line) ? QString::fromUtf8(line) : fromWindows1252(line);
}

// A line ends at CR LF or at a lone CR, and a lone LF stays; in a file without any CR, a
// line ends at LF. The end of the file ends the last line, and nothing after the last line
// end makes no further line.
ORACLE QList<QString> splitLines(QByteArrayView file)
{
    QList<QString> lines;
    qsizetype start = 0;
    const char* bytes = file.data();
    const char end = file.contains('\r') ? '\r' : '\n';
    for (qsizetype i = 0; i < file.size(); ++i) {
        if (bytes[i] != end)
            continue;
        lines.append(decoded(file.sliced(start, i - start)));
        if (end == '\r' && i + 1 < file.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < file.size())
        lines.append(decoded(file.sliced(start)));
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const QByteArrayView content(reinterpret_cast<const char*>(data) + 2, qsizetype(size) - 2);
    const qsizetype boundary = qsizetype(data[0] | (data[1] << 8)) % (content.size() + 1);
    // A filler line before the content, so that the first block ends at that position.
    const qsizetype fillerSize = BlockSize - boundary;
    // Its line end in the content's own kind, so that a content without CR stays without.
    const bool anyCr = content.contains('\r');
    QByteArray file(fillerSize - (anyCr ? 2 : 1), 'x');
    file += anyCr ? "\r\n" : "\n";
    file += content;

    const QList<QString> expected = splitLines(file);
    system::TextFile reader(fuzz::scratchFile(QStringLiteral("job.txt"), file));
    QString line;
    qsizetype n = 0;
    try {
        while (reader.readLine(line)) {
            require(n < expected.size(), "no more lines than the splitter finds", line);
            require(line == expected[n], "the line the splitter finds",
                    line + QStringLiteral(" | ") + expected[n]);
            ++n;
        }
        require(!reader.readLine(line), "the end stays the end");
    } catch (const Error& e) {
        fuzz::broken("the reader raises nothing for a small regular file", e.description());
    }
    require(n == expected.size(), "every line the splitter finds");
    require(reader.lineNumber() == n, "the line count");
    reader.close();
    return 0;
}
