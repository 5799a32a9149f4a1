#include "platform/profile/ProfileReader.h"

#include "core/Error.h"
#include "core/Secret.h"
#include "core/Text.h"
#include "platform/codepage/TextDecoding.h"
#include "platform/system/InputFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringView>
#include <algorithm>
#include <optional>

namespace quelvor::profile {

namespace {

QStringView stripQuotes(QStringView value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

QString cut(QStringView text, qsizetype size)
{
    if (size <= 0)
        return {};
    qsizetype length = std::min(text.size(), size - 1);
    // Never leave half of a surrogate pair behind.
    if (length > 0 && length < text.size() && text[length - 1].isHighSurrogate())
        --length;
    return text.first(length).toString();
}

bool equalNames(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The section a header line opens, or nullopt when the line is no header.
std::optional<QStringView> sectionName(QStringView line)
{
    if (!line.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = line.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return trimSpacesAndTabs(line.sliced(1, close - 1));
}

// Calls visit(key, value) for each key line of the section, in the order of the file, until
// visit returns true.
template <typename Visit>
void forEachKey(const QByteArray& content, const QString& section, Visit visit)
{
    QByteArrayView rest(content);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);

    bool inSection = false;
    while (!rest.isEmpty()) {
        const qsizetype newline = rest.indexOf('\n');
        QByteArrayView raw = newline < 0 ? rest : rest.first(newline);
        rest = newline < 0 ? QByteArrayView() : rest.sliced(newline + 1);
        if (raw.endsWith('\r'))
            raw.chop(1);

        const QString decoded = codepage::decodeLine(raw);
        const QStringView line = trimSpacesAndTabs(decoded);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (const auto name = sectionName(line)) {
            inSection = equalNames(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        if (visit(trimSpacesAndTabs(line.first(equals)),
                  stripQuotes(trimSpacesAndTabs(line.sliced(equals + 1)))))
            return;
    }
}

// At most MaxProfileBytes of the file; empty when it is missing, no regular file (a FIFO
// would block, a device never end) or cannot be read. A longer file is taken up to its last
// line end within the limit, so no value is cut short where the read stopped. The settings
// may hold a password, so every copy is wiped and the caller wipes the result when done.
QByteArray readContent(const QString& path)
{
    QByteArray raw;
    try {
        system::InputFile file(findCaseInsensitive(path));
        raw.resize(std::min<qint64>(file.sizeAtOpen(), MaxProfileBytes) + 1);
        qsizetype filled = 0;
        // One byte more than the limit tells a file at the limit from a longer one.
        while (filled < MaxProfileBytes + 1) {
            if (filled == raw.size()) {
                // By hand, so the old bytes are wiped rather than left behind by a realloc.
                QByteArray larger(std::min(raw.size() * 2, MaxProfileBytes + 1), '\0');
                std::copy(raw.cbegin(), raw.cend(), larger.begin());
                wipe(raw);
                raw = std::move(larger);
            }
            const qsizetype n = file.read(raw.data() + filled, raw.size() - filled);
            if (n == 0)
                break;
            filled += n;
        }
        raw.truncate(filled);
    } catch (const Error&) {
        wipe(raw);
        return {};
    }
    const bool longer = raw.size() > MaxProfileBytes;
    if (longer) {
        raw[MaxProfileBytes] = '\0';
        raw.truncate(MaxProfileBytes);
    }

    QByteArray content;
    if (raw.startsWith("\xFF\xFE") || raw.startsWith("\xFE\xFF")) {
        // UTF-16, as Windows editors save it, read as the UTF-8 whose lines the reader takes
        // like any other. The decoder takes the byte order from the mark and drops it, and
        // an odd last byte is no character.
        QStringDecoder utf16(QStringDecoder::Utf16);
        QString text = utf16.decode(raw);
        content = text.toUtf8();
        wipe(text);
        wipe(raw);
    } else {
        content = std::move(raw);
    }
    if (longer) {
        const qsizetype lastEnd = content.lastIndexOf('\n');
        // Wiping the cut-off tail as well: truncating alone would leave it in memory.
        std::fill(content.begin() + (lastEnd + 1), content.end(), '\0');
        content.truncate(lastEnd + 1);
    }
    return content;
}

} // namespace

ProfileSection::ProfileSection(const QString& section, const QString& path)
{
    QByteArray content;
    try {
        content = readContent(path);
        forEachKey(content, section, [&](QStringView name, QStringView value) {
            m_entries.append({name.toString(), value.toString()});
            return false;
        });
    } catch (const std::exception&) {
        // Reading the settings never fails: what cannot be read is missing.
        for (Entry& e : m_entries)
            wipe(e.value);
        m_entries.clear();
    }
    wipe(content);
}

ProfileSection::~ProfileSection()
{
    for (Entry& e : m_entries)
        wipe(e.value);
}

QString ProfileSection::value(const QString& key, const QString& defaultValue, qsizetype size) const
{
    for (const Entry& e : m_entries)
        if (equalNames(e.name, key))
            return cut(e.value, size);
    return cut(defaultValue, size);
}

QStringList ProfileSection::keyNames() const
{
    QStringList names;
    names.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        names.append(e.name);
    return names;
}

QString readProfileString(const QString& section, const QString& key, const QString& defaultValue,
                          qsizetype size, const QString& path)
{
    return ProfileSection(section, path).value(key, defaultValue, size);
}

QStringList readKeyNames(const QString& section, const QString& path)
{
    return ProfileSection(section, path).keyNames();
}

QString readableFile(const QString& path)
{
    try {
        const system::InputFile file(findCaseInsensitive(path));
        return file.path();
    } catch (const std::exception&) {
        return {};
    }
}

QString findCaseInsensitive(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return path;
    const QDir folder = info.dir();
    const QString wanted = info.fileName();
    if (wanted.isEmpty())
        return path;
    const QStringList names =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (equalNames(name, wanted))
            return folder.filePath(name);
    }
    return path;
}

} // namespace quelvor::profile
