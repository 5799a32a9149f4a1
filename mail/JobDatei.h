#pragma once

// The job file, read one line at a time. A line ends at CR LF or at a lone CR; a lone LF
// stays in the line. Lines are decoded as UTF-8 when valid, else as Windows-1252.
// Errors: 53 missing file, 76 missing folder, 75 no access, 57 read failure, each with the
// path and the system's reason.

#include <QByteArray>
#include <QString>
#include <memory>

namespace quelvor {

class JobDatei
{
public:
    explicit JobDatei(const QString& pfad);
    ~JobDatei();
    JobDatei(const JobDatei&) = delete;
    JobDatei& operator=(const JobDatei&) = delete;

    // The next line; false at the end of the file.
    bool ZeileLesen(QString& zeile);
    void Schliessen();

private:
    bool fuellen();

    QString m_pfad;
    int m_fd = -1;
    std::unique_ptr<char[]> m_puffer;
    qsizetype m_pos = 0;
    qsizetype m_laenge = 0;
    QByteArray m_zeile;
};

} // namespace quelvor
