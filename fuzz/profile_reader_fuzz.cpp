// The settings file reader on any bytes: it never raises, never gives more than it was asked
// for, finds every key it lists, and for a plain ASCII file answers exactly what a reading
// of the profile rules of its own gives (sections and keys in any case, blanks and tabs
// trimmed, one pair of quotes removed, ";" comments, the first key wins, CR LF or LF).

#include "FuzzSupport.h"
#include "platform/profile/ProfileReader.h"

#include <QList>
#include <QSet>
#include <algorithm>
#include <optional>

using namespace quelvor;
using fuzz::require;

namespace {

// Each query reads the file again: enough sections and keys to cover the rules, without a
// file of many keys costing their square.
constexpr qsizetype MaxQueried = 64;

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return QString::fromLatin1(a).compare(QString::fromLatin1(b), Qt::CaseInsensitive) == 0;
}

struct Key
{
    QByteArray name;
    QByteArray value;
};

struct Section
{
    QByteArray name;
    QList<Key> keys;
};

// The profile rules, read straight from the text.
QList<Section> model(QByteArrayView file)
{
    QList<Section> sections;
    Section* current = nullptr;
    for (QByteArrayView rest = file; !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        line = trimmed(line);
        if (line.isEmpty() || line.front() == ';')
            continue;
        if (line.front() == '[' && line.contains(']')) {
            sections.append({trimmed(line.sliced(1, line.indexOf(']') - 1)).toByteArray(), {}});
            current = &sections.last();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!current || equals < 0)
            continue;
        QByteArrayView value = trimmed(line.sliced(equals + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.sliced(1, value.size() - 2);
        current->keys.append({trimmed(line.first(equals)).toByteArray(), value.toByteArray()});
    }
    return sections;
}

struct Query
{
    QByteArrayView section;
    QByteArrayView key;
};

std::optional<QByteArray> lookUp(const QList<Section>& sections, Query query)
{
    for (const Section& s : sections) {
        if (!sameName(s.name, query.section))
            continue;
        for (const Key& k : s.keys)
            if (sameName(k.name, query.key))
                return k.value;
    }
    return std::nullopt;
}

// Linear, for a file of many keys.
QStringList withoutRepeats(const QStringList& names)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& n : names)
        if (const QString folded = n.toCaseFolded(); !seen.contains(folded)) {
            seen.insert(folded);
            out.append(n);
        }
    return out;
}

bool plainAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (c == '\0' || static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView file(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = fuzz::scratchFile(QStringLiteral("QUELVOR.INI"), file);
    // What the reader takes of a longer file: its first MiB, up to the last line end there.
    QByteArrayView text = file;
    if (text.size() > profile::MaxProfileBytes) {
        text = text.first(profile::MaxProfileBytes);
        text = text.first(text.lastIndexOf('\n') + 1);
    }
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    const bool modelled = plainAscii(text);
    const QList<Section> sections = model(text);

    QList<QByteArray> wanted{"Main", "Mailsystem"};
    for (const Section& s : sections.first(std::min(sections.size(), MaxQueried)))
        wanted.append(s.name);
    const QString missing = QString(300, u'm') + QChar(u'\0') + QChar(0xDC00);
    try {
        for (const QByteArray& section : std::as_const(wanted)) {
            const QString name = QString::fromLatin1(section);
            const QStringList keys = profile::readKeyNames(name, path);
            QStringList candidates = keys.first(std::min(keys.size(), MaxQueried));
            candidates << QStringLiteral("InputDat") << QStringLiteral("MailLogin");
            for (const QString& key : std::as_const(candidates)) {
                for (const qsizetype limit : {qsizetype(250), qsizetype(4)}) {
                    const QString value =
                        profile::readProfileString(name, key, missing, limit, path);
                    require(value.size() <= limit - 1, "a value within its size", value);
                    require(value.isEmpty() || !value.back().isHighSurrogate(),
                            "no half surrogate pair at the cut", value);
                    if (limit == 250 && keys.contains(key))
                        require(value != missing.left(249), "a listed key is found", key);
                    if (!modelled)
                        continue;
                    const QByteArray latin1 = key.toLatin1();
                    const auto expected = lookUp(sections, {section, latin1});
                    const QString want = expected ? QString::fromLatin1(*expected).left(limit - 1)
                                                  : missing.left(limit - 1);
                    require(value == want, "the value the profile rules give",
                            name + QStringLiteral(" / ") + key + QStringLiteral(": ") + value +
                                QStringLiteral(" | ") + want);
                }
            }
            if (modelled) {
                QStringList expected;
                for (const Section& s : sections)
                    if (sameName(s.name, section))
                        for (const Key& k : s.keys)
                            expected.append(QString::fromLatin1(k.name));
                require(withoutRepeats(keys) == withoutRepeats(expected),
                        "the keys the profile rules give", keys.join(u'|'));
            }
        }
    } catch (...) {
        fuzz::broken("reading the settings never raises");
    }
    return 0;
}
