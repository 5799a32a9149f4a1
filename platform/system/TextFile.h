#pragma once

// Sequential input of a text file, one line at a time. In a file that holds a CR anywhere, a
// line ends at CR LF or at a lone CR, and a lone LF stays in the line. A file without any CR
// (as editors on Linux write them) ends its lines at LF. Lines are decoded as UTF-8 when
// valid, else as Windows-1252.
//
// Which rule holds is decided at the first line end met: a CR decides at once; an LF before
// any CR has the rest of the file searched for a CR, once, without holding it. Until then no
// line has ended, so no line is read under the wrong rule.
// Raises what InputFile raises: 53, 76, 75 (also for anything but a regular file, and for a
// file changed since it was opened), 57; and 6 for a line longer than MaxLineBytes, so that
// no file, however it is made, takes more memory than that.

#include "platform/system/InputFile.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace quelvor::system {

class TextFile
{
public:
    // 64 MiB: far more than any line a person writes, little enough to hold in memory.
    static constexpr qsizetype MaxLineBytes = qsizetype(64) * 1024 * 1024;

    explicit TextFile(const QString& path);

    // The next line; false at the end of the file.
    bool readLine(QString& line);
    void close();

    // The number of the line read last, counted from 1; 0 before the first.
    qint64 lineNumber() const { return m_lineNumber; }
    const QString& path() const { return m_file.path(); }
    // See InputFile::checkUnchanged.
    void checkUnchanged() const { m_file.checkUnchanged(); }

private:
    enum class LineEnds
    {
        Undecided,
        CrRules, // CR LF or a lone CR
        Lf,      // the file holds no CR
    };

    bool fill();
    void appendPending(const char* bytes, qsizetype length);
    void decideLineEnds(const char* start, qsizetype length);

    InputFile m_file;
    std::unique_ptr<char[]> m_block;
    qsizetype m_pos = 0;
    qsizetype m_length = 0;
    qint64 m_readUpTo = 0; // the offset in the file after the block
    LineEnds m_lineEnds = LineEnds::Undecided;
    QByteArray m_pending; // a line that runs over the end of a block
    qint64 m_lineNumber = 0;
};

} // namespace quelvor::system
