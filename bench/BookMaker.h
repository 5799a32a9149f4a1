#pragma once

// A company directory as one vCard file, the same for every run: every full name unique,
// family names shared by many, a nickname on every tenth card, the lines a real export
// carries (organisation, title, telephone, address), some umlauts.

#include <QString>
#include <QStringList>
#include <string>

namespace quelvor::bench {

struct Book
{
    std::string path; // in the temporary folder, made once per size
    QStringList fullNames;
    QStringList addresses; // of the same contacts
};

Book makeBook(int contacts);

} // namespace quelvor::bench
