#pragma once

// Sequential input of a text file, one line at a time. A line ends at CR LF or at a lone CR;
// a lone LF stays in the line. Lines are decoded as UTF-8 when valid, else as Windows-1252.
// Raises (source "Quelvor", the path and the system's reason in the description):
// 53 missing file, 76 missing folder, 75 no access or a folder, 57 a failed read.

#include <QByteArray>
#include <QString>
#include <memory>

namespace quelvor::os {

class TextFile
{
public:
    explicit TextFile(const QString& path);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // The next line; false at the end of the file.
    bool readLine(QString& line);
    void close();

private:
    bool fill();

    QString m_path;
    int m_fd = -1;
    std::unique_ptr<char[]> m_block;
    qsizetype m_pos = 0;
    qsizetype m_length = 0;
    QByteArray m_pending; // a line that runs over the end of a block
};

} // namespace quelvor::os
