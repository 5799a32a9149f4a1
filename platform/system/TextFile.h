#pragma once

// Sequential input of a text file, one line at a time. A line ends at CR LF or at a lone CR;
// a lone LF stays in the line. Lines are decoded as UTF-8 when valid, else as Windows-1252.
// Raises what InputFile raises: 53, 76, 75 (also for anything but a regular file), 57.

#include "platform/system/InputFile.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace quelvor::os {

class TextFile
{
public:
    explicit TextFile(const QString& path);

    // The next line; false at the end of the file.
    bool readLine(QString& line);
    void close();

private:
    bool fill();

    InputFile m_file;
    std::unique_ptr<char[]> m_block;
    qsizetype m_pos = 0;
    qsizetype m_length = 0;
    QByteArray m_pending; // a line that runs over the end of a block
};

} // namespace quelvor::os
