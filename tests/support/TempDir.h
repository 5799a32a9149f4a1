#pragma once

#include <QByteArray>
#include <QString>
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

private:
    QTemporaryDir m_dir;
};

QByteArray readAll(const QString& path);

} // namespace quelvor::test
