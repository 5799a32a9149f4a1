/*
 * Builds a reproducible address book of a requested size: a vCard file in the temporary folder
 * plus the lists of full names and addresses. makeBook walks the combinations of given and family
 * names with a fixed step, so the same count yields the same people in the same order. That is why
 * a file from an earlier call can be reused while the loop only refills the two lists, in which
 * equal indexes belong to the same contact.
 */
#include "BookMaker.h"

#include <QDir>
#include <array>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace quelvor::bench {

namespace {

const char* const Given[] = {
    "Aaron",     "Ada",       "Adam",      "Adrian",    "Agnes",     "Alba",     "Albert",
    "Alexander", "Alina",     "Amelie",    "Andrea",    "Andreas",   "Angelika", "Anja",
    "Anna",      "Anton",     "Arne",      "Axel",      "Barbara",   "Beate",    "Ben",
    "Benedikt",  "Bernd",     "Bettina",   "Birgit",    "Björn",     "Boris",    "Brigitte",
    "Bruno",     "Carla",     "Carmen",    "Carsten",   "Charlotte", "Christa",  "Christian",
    "Christoph", "Clara",     "Claudia",   "Cornelia",  "Daniel",    "Daniela",  "David",
    "Denise",    "Dennis",    "Dieter",    "Dirk",      "Doris",     "Dorothea", "Edith",
    "Elena",     "Elias",     "Elisabeth", "Ella",      "Emil",      "Emma",     "Erik",
    "Erika",     "Ernst",     "Eva",       "Fabian",    "Felix",     "Finn",     "Florian",
    "Frank",     "Franziska", "Frieda",    "Friedrich", "Gabriele",  "Georg",    "Gerd",
    "Gisela",    "Greta",     "Gudrun",    "Günter",    "Hanna",     "Hannes",   "Hans",
    "Harald",    "Heike",     "Heinz",     "Helga",     "Helmut",    "Henry",    "Holger",
    "Ida",       "Ilse",      "Ina",       "Ingo",      "Iris",      "Jakob",    "Jan",
    "Jana",      "Jens",      "Jonas",     "Jörg",      "Julia",     "Julian",   "Jürgen",
    "Karin",     "Karl",      "Katharina", "Katrin",    "Klaus",     "Kurt",     "Lara",
    "Laura",     "Lea",       "Lena",      "Leon",      "Lina",      "Linus",    "Lisa",
    "Lotte",     "Luca",      "Lukas",     "Luise",     "Maja",      "Manfred",  "Marc",
    "Maria",     "Marie",     "Mario",     "Markus",    "Martha",    "Martin",   "Mathias",
    "Max",       "Mia",       "Michael",   "Mila",      "Monika",    "Nadine",   "Nele",
    "Nico",      "Nina",      "Noah",      "Ole",       "Olga",      "Oliver",   "Oskar",
    "Otto",      "Paul",      "Paula",     "Peter",     "Petra",     "Philipp",  "Rainer",
    "Ralf",      "Renate",    "Robert",    "Rolf",      "Rosa",      "Ruth",     "Sabine",
    "Sandra",    "Sara",      "Sebastian", "Silke",     "Simon",     "Sofia",    "Sonja",
    "Stefan",    "Susanne",   "Sven",      "Tanja",     "Theo",      "Thomas",   "Tim",
    "Tobias",    "Ulrich",    "Ursula",    "Ute",       "Valentin",  "Vera",     "Werner",
};

const char* const Stems[] = {
    "Acker", "Bauer", "Beck",  "Berg",  "Brand", "Busch",  "Dreh",   "Eck",   "Eich",
    "Fisch", "Frank", "Fried", "Gart",  "Gold",  "Graf",   "Groß",   "Hart",  "Haus",
    "Heil",  "Hof",   "Horn",  "Jung",  "Kais",  "Kell",   "Klein",  "Koch",  "Kraus",
    "Kuhn",  "Lang",  "Lind",  "Mai",   "Mark",  "Mey",    "Moos",   "Müll",  "Neu",
    "Ober",  "Pfeif", "Rein",  "Richt", "Roß",   "Sattl",  "Schmid", "Schön", "Schwarz",
    "Stein", "Vogel", "Wald",  "Weiß",  "Wolf",  "Zimmer", "Zoll",
};

const char* const Endings[] = {"",     "er",   "mann", "ner",   "inger", "hardt",
                               "bach", "berg", "feld", "hofer", "huber", "meier"};

// 175 given names times 624 family names (52 stems by 12 endings) make 109200 combinations, the
// largest book makeBook accepts.
constexpr int GivenCount = int(std::size(Given));
constexpr int FamilyCount = int(std::size(Stems) * std::size(Endings));
constexpr int Combinations = GivenCount * FamilyCount;

// Takes n from 0 to FamilyCount - 1; the quotient picks the stem and the remainder the ending. For
// 45 that is stem 3, "Berg", and ending 9, "hofer": "Berghofer". Ending 0 is empty and leaves the
// bare stem.
QString familyName(int n)
{
    return QString::fromUtf8(Stems[n / int(std::size(Endings))]) +
           QString::fromUtf8(Endings[n % int(std::size(Endings))]);
}

// An address the way a directory writes it: lower case ASCII, umlauts spelt out.
QString mailPart(const QString& name)
{
    // Lower-casing comes first so that the replacements below also catch capital umlauts; "Jörg"
    // becomes "joerg".
    QString out = name.toLower();
    out.replace(u"ä"_s, u"ae"_s).replace(u"ö"_s, u"oe"_s).replace(u"ü"_s, u"ue"_s);
    out.replace(u"ß"_s, u"ss"_s);
    return out;
}

} // namespace

Book makeBook(int contacts)
{
    // 7919 is prime, so it is coprime to the number of combinations as long as it does not divide
    // it. A change to the name tables that breaks this stops the build.
    static_assert(Combinations % 7919 != 0);
    // Beyond this count the walk would start over and repeat people.
    if (contacts > Combinations)
        throw std::invalid_argument("more contacts than unique names");
    Book book;
    const QString path = QDir::temp().filePath(u"quelvor-bench-book-%1.vcf"_s.arg(contacts));
    book.path = path.toStdString();
    struct stat st
    {
    };
    const bool have = ::stat(book.path.c_str(), &st) == 0;
    std::ofstream out;
    // With the file already there the stream stays closed, and the loop leaves each contact before
    // its card is built.
    if (!have)
        out.open(book.path + ".part", std::ios::binary);
    for (int i = 0; i < contacts; ++i) {
        // A step coprime to the number of combinations visits each one once.
        const int combination = int((qint64(i) * 7919 + 13) % Combinations);
        // Remainder and quotient split the combination into two table indexes. For i = 1 it is
        // 7932, which gives 57, "Ernst", and 45, "Berghofer"; i = 0 gives "Anja Acker".
        const QString given = QString::fromUtf8(Given[combination % GivenCount]);
        const QString family = familyName(combination / GivenCount);
        const QString full = given + u' ' + family;
        const QString address = mailPart(given) + u'.' + mailPart(family) + u"@firma.example"_s;
        book.fullNames.append(full);
        book.addresses.append(address);
        if (have)
            continue;
        std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + family.toStdString() + ";" +
                           given.toStdString() + ";;;\r\nFN:" + full.toStdString() + "\r\n";
        // One contact in ten has a nickname, made distinct by its index: contact 0 is "Anj0".
        if (i % 10 == 0)
            card += "NICKNAME:" + given.left(3).toStdString() + std::to_string(i) + "\r\n";
        // The street literal is split after \x9F, since the "e" behind it would otherwise count as
        // a hex digit. Departments repeat after 97 contacts and house numbers run from 1 to 200.
        card += "ORG:Beispiel AG;Abteilung " + std::to_string(i % 97) +
                "\r\nTITLE:Sachbearbeitung\r\nTEL;TYPE=WORK,VOICE:+49 30 " +
                std::to_string(1000000 + i) +
                "\r\nEMAIL;TYPE=INTERNET,WORK:" + address.toStdString() +
                "\r\nADR;TYPE=WORK:;;Hauptstra\xC3\x9F"
                "e " +
                std::to_string(i % 200 + 1) + ";Berlin;;10115;Deutschland\r\nEND:VCARD\r\n";
        out << card;
    }
    if (!have) {
        out.close();
        // The final name appears only after the stream is closed, so a run broken off midway
        // leaves just the .part file, which the existence check does not look at.
        std::rename((book.path + ".part").c_str(), book.path.c_str());
    }
    return book;
}

} // namespace quelvor::bench
