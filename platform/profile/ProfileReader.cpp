#include "platform/profile/ProfileReader.h"

#include "core/Secret.h"
#include "core/Text.h"
#include "platform/codepage/TextDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringView>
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

// The whole file; empty when it cannot be read. The settings may hold a password, so the
// caller wipes these bytes when done.
QByteArray readContent(const QString& path)
{
    QFile file(findCaseInsensitive(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

QString readProfileString(const QString& section, const QString& key, const QString& defaultValue,
                          qsizetype size, const QString& path)
{
    QByteArray content = readContent(path);
    std::optional<QString> value;
    forEachKey(content, section, [&](QStringView name, QStringView v) {
        if (!equalNames(name, key))
            return false;
        value = v.toString();
        return true;
    });
    wipe(content);
    QString result = cut(value ? QStringView(*value) : QStringView(defaultValue), size);
    if (value)
        wipe(*value);
    return result;
}

QStringList readKeyNames(const QString& section, const QString& path)
{
    QByteArray content = readContent(path);
    QStringList names;
    forEachKey(content, section, [&](QStringView name, QStringView) {
        names.append(name.toString());
        return false;
    });
    wipe(content);
    return names;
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
