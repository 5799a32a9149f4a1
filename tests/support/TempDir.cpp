/*
 * Lays files into a temporary folder and reads files and trees back for comparison. A file that
 * cannot be opened throws std::runtime_error, which stops the test there. Sparse files start out
 * as plain written ones, and both the line reader and the tree snapshot take their content from
 * readAll().
 */
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace quelvor::test {

TempDir::TempDir()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

QString TempDir::write(const QString& name, const QByteArray& content) const
{
    const QString path = file(name);
    // For a name such as "a/b.txt" the folder a must exist before the file can be opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

QString TempDir::writeSparse(const QString& name, const QByteArray& head, qint64 size,
                             const QByteArray& tail) const
{
    const QString path = write(name, head);
    QFile f(path);
    // ReadWrite keeps the head, which WriteOnly alone would truncate. With size 100 and a 4-byte
    // tail, the tail goes to offset 96.
    if (!f.open(QIODevice::ReadWrite) || !f.resize(size) ||
        (!tail.isEmpty() && (!f.seek(size - tail.size()) || f.write(tail) != tail.size())))
        throw std::runtime_error("cannot make the sparse file " + path.toStdString());
    return path;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

QString nameKey(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toLower();
#else
    return path;
#endif
}

QStringList readLines(const QString& path)
{
    return QString::fromUtf8(readAll(path)).split(u'\n', Qt::SkipEmptyParts);
}

QStringList treeSnapshot(const QString& path)
{
    QStringList all;
    const QFileInfoList infos = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& info : infos) {
        const QString entry = path + u'/' + info.fileName();
        // Asked first because isDir() follows links, and a link to a parent folder would lead in
        // circles.
        if (info.isSymLink())
            all << entry + QStringLiteral(" -> ") + info.symLinkTarget();
        else if (info.isDir())
            all << entry + QStringLiteral(" <folder>") << treeSnapshot(entry);
        else
            all << entry + u' ' + QString::fromUtf8(readAll(entry));
    }
    return all;
}

} // namespace quelvor::test
