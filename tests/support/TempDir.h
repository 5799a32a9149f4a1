#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quelvor::test {

// A scratch folder that removes itself, with small helpers for the files tests lay into it.
class TempDir
{
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QString write(const QString& name, const QByteArray& content) const;
    // A file of size bytes that starts with head and ends with tail; the file system keeps
    // what lies between as a hole of zero bytes, in no disk block.
    QString writeSparse(const QString& name, const QByteArray& head, qint64 size,
                        const QByteArray& tail = {}) const;

private:
    QTemporaryDir m_dir;
};

QByteArray readAll(const QString& path);
// The path as the file system compares names: in lower case where names are compared
// without case (Windows), so that any spelling of the one file compares equal.
QString nameKey(const QString& path);
// The file's lines as UTF-8 text, empty lines left out.
QStringList readLines(const QString& path);
// Every entry under path with its content ("<folder>" for a folder, "-> target" for a
// link), so that any change shows.
QStringList treeSnapshot(const QString& path);

} // namespace quelvor::test
