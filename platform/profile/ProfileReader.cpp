#include "platform/profile/ProfileReader.h"

#include "platform/codepage/TextDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringView>
#include <optional>

namespace quelvor::profile {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Only space and tab count: other control characters belong to the value.
QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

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
    return trimBlanks(line.sliced(1, close - 1));
}

std::optional<QString> lookUp(const QByteArray& content, const QString& section, const QString& key)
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
        const QStringView line = trimBlanks(decoded);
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
        if (equalNames(trimBlanks(line.first(equals)), key))
            return stripQuotes(trimBlanks(line.sliced(equals + 1))).toString();
    }
    return std::nullopt;
}

} // namespace

QString readProfileString(const QString& section, const QString& key, const QString& defaultValue,
                          qsizetype size, const QString& path)
{
    QByteArray content;
    QFile file(findCaseInsensitive(path));
    if (file.open(QIODevice::ReadOnly))
        content = file.readAll();
    const std::optional<QString> value = lookUp(content, section, key);
    return cut(value ? QStringView(*value) : QStringView(defaultValue), size);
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
