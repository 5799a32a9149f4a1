// The streaming vCard reader: the same contacts whatever the pieces the bytes arrive in, and
// hostile cards that once took quadratic time, unbounded memory or both.
#include "core/Error.h"
#include "platform/mailsystem/addressbook/AddressBook.h"
#include "platform/mailsystem/addressbook/VCardReader.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/Hangs.h"
#include "support/MemoryBound.h"
#include "support/TempDir.h"
#include "support/Utf16.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::mailsystem::addressbook::AddressBook;
using quelvor::mailsystem::addressbook::CardFields;
using quelvor::mailsystem::addressbook::VCardReader;
using quelvor::test::errorOf;
using quelvor::test::TempDir;
using quelvor::test::utf16;
using quelvor::test::withinAMinute;
namespace err = quelvor::err;

namespace {

// Turns a card into one line of text that can be compared and printed. Nicknames and addresses
// each lie end to end in one string, with a list of the positions where the items end: "abcd" with
// ends 2 and 4 becomes "ab,cd".
QString describe(const CardFields& c)
{
    auto list = [](const QString& text, const QList<quint32>& ends) {
        QStringList parts;
        quint32 start = 0;
        for (const quint32 end : ends) {
            // Each item starts where the one before it ended, so the ends have to be in ascending
            // order.
            parts.append(text.mid(start, end - start));
            start = end;
        }
        return parts.join(u',');
    };
    return c.fullName + u" | "_s + c.family + u" | "_s + c.given + u" | "_s +
           list(c.nicknames, c.nicknameEnds) + u" | "_s + list(c.emails, c.emailEnds);
}

// The cards of bytes fed in the pieces that cuts marks.
QStringList readInPieces(const QByteArray& bytes, const QList<qsizetype>& cuts)
{
    // The cuts must ascend and lie within bytes, since each piece runs from the previous cut to
    // the next. An empty list feeds everything in one piece.
    QStringList cards;
    // Stores the rendered text and not the reference, so nothing here depends on how long the
    // reader keeps the card's fields.
    VCardReader reader(QString(), [&](const CardFields& c) { cards.append(describe(c)); });
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        reader.feed(QByteArrayView(bytes).sliced(from, cut - from));
        from = cut;
    }
    reader.feed(QByteArrayView(bytes).sliced(from));
    // Needed after the last piece: an END:VCARD without a line break after it could still go on,
    // as in BEGIN:VCARDS, until the reader is told that no more bytes come.
    reader.finish();
    return cards;
}

QByteArray fixture(const QString& name)
{
    return quelvor::test::readAll(QStringLiteral(TEST_DATA_DIR "/addressbook/") + name);
}

// Input only, with no expected cards: the read in one piece sets the measure for the reads in many
// pieces.
struct PieceCase
{
    const char* name;
    QByteArray bytes;
};
QUELVOR_ROW_PRINTER(PieceCase)

class FedInPieces : public testing::TestWithParam<PieceCase>
{
};

// A cut at every position, and a byte at a time: folds, soft line breaks, CR LF, byte-order
// marks and UTF-16 code units all split between two pieces.
TEST_P(FedInPieces, SameCardsAsInOnePiece)
{
    const QByteArray& bytes = GetParam().bytes;
    const QStringList whole = readInPieces(bytes, {});
    // Two empty lists would compare equal, so an input that yields no card would prove nothing.
    ASSERT_FALSE(whole.isEmpty());
    // Reads the whole input once for each position, so the work grows with the square of its size;
    // rows should stay short. The assertion stops at the first cut that changes the result.
    for (qsizetype cut = 1; cut < bytes.size(); ++cut)
        ASSERT_EQ(readInPieces(bytes, {cut}), whole) << "cut at " << cut;
    QList<qsizetype> everyByte;
    // Cuts at 1, 2 and so on up to size - 1 make every piece one byte long; three bytes need the
    // cuts 1 and 2.
    for (qsizetype i = 1; i < bytes.size(); ++i)
        everyByte.append(i);
    EXPECT_EQ(readInPieces(bytes, everyByte), whole);
}

// The byte-order mark stands in a literal of its own because B and E are hex digits: joined to it,
// the start of BEGIN would be read as part of the escape \xBF. The fixture files are read while
// this table is initialised, before the first test runs.
const PieceCase pieceCases[] = {
    {"Version21QuotedPrintable", fixture(u"v21_quoted_printable.vcf"_s)},
    {"Version30Folded", fixture(u"v30_folded.vcf"_s)},
    {"Version40Pref", fixture(u"v40_pref.vcf"_s)},
    {"Utf8ByteOrderMark", "\xEF\xBB\xBF"
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:M\xC3\xBCller\r\nEMAIL:m@x\r\n"
                          "END:VCARD\r\n"},
    {"Utf16",
     utf16(u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Müller\r\nEMAIL:m@x\r\nEND:VCARD\r\n"_s, false)},
    {"EmbeddedCardAndNoLastLineBreak",
     "BEGIN:VCARD\nFN:Chef\nAGENT:\nBEGIN:VCARD\nFN:A\nEND:VCARD\nEMAIL:c@x\nEND:VCARD"},
    // Only the CR of a line break goes; one more stays in the text.
    {"StrayCarriageReturns",
     "BEGIN:VCARD\r\r\nVERSION:3.0\r\nFN:Hans\r\r\n Meier\r\nN:Meier;Hans\r\n\r\n"
     "EMAIL:h@x\r\r\nEND:VCARD\r\r\n"},
    {"MarkersInAnyCaseAmidOtherText",
     "Notiz\n begin:vcard \nFN:a\nEMAIL:a@x\n end:VCARD\t\nEND:VCARD\nBEGIN:VCARDS\n"
     "BEGIN:VCARD\r\nFN:b\r\nEMAIL:b@x\r\nEND:VCARD\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Bytes, FedInPieces, testing::ValuesIn(pieceCases),
                         quelvor::test::RowName());

// Linux reports ru_maxrss in KiB, so the result is in MiB. It is the peak of the whole process
// since its start and never falls, so a memory-hungry test that ran earlier in the same process
// counts against the bounds checked later.
double peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

TEST(HostileCards, LongFoldedLineReadInLinearTime)
{
    // Each fold once meant a new search of the whole line for its colon.
    QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:a";
    // Unfolding drops the line break and the one blank after it and keeps the b. The name is
    // therefore one a and 500000 b, 500001 characters.
    for (int i = 0; i < 500000; ++i)
        card += "\r\n b";
    card += "\r\nEMAIL:a@x\r\nEND:VCARD\r\n";
    withinAMinute("folded line", [&] {
        const QList<AddressBook::Contact> contacts = AddressBook::parse(card);
        ASSERT_EQ(contacts.size(), 1);
        EXPECT_EQ(contacts[0].fullName.size(), 500001);
        EXPECT_EQ(contacts[0].emails, QStringList{u"a@x"_s});
    });
}

TEST(HostileCards, LongQuotedPrintableValueReadInLinearTime)
{
    QByteArray card = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:";
    // =41 is the letter A and the = at the end of the line is a soft line break, so each round
    // adds one A to the same value.
    for (int i = 0; i < 300000; ++i)
        card += "=41=\r\n";
    // The last soft line break still continues the value, so this empty line is what ends it.
    // Without it the EMAIL line would be joined to the name.
    card += "\r\nEMAIL:a@x\r\nEND:VCARD\r\n";
    withinAMinute("soft line breaks", [&] {
        const QList<AddressBook::Contact> contacts = AddressBook::parse(card);
        ASSERT_EQ(contacts.size(), 1);
        EXPECT_EQ(contacts[0].fullName, QString(300000, u'A'));
    });
}

TEST(HostileCards, DeeplyNestedCardsKeepOnlyTheOuterOne)
{
    QByteArray bytes = "BEGIN:VCARD\nFN:Aussen\nEMAIL:a@x\n";
    // The inner cards are all opened before any is closed, which makes them 100000 levels deep.
    // Their names must not replace that of the outer card.
    for (int i = 0; i < 100000; ++i)
        bytes += "BEGIN:VCARD\nFN:innen\n";
    for (int i = 0; i < 100000; ++i)
        bytes += "END:VCARD\n";
    // This nickname is read only if every inner END was matched with its BEGIN; one miscounted
    // level would leave it in the wrong card or outside.
    bytes += "NICKNAME:zuletzt\nEND:VCARD\n";
    const QList<AddressBook::Contact> contacts = AddressBook::parse(bytes);
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].fullName, u"Aussen"_s);
    EXPECT_EQ(contacts[0].nicknames, QStringList{u"zuletzt"_s});
}

TEST(HostileCards, MillionNicknamesInOneCard)
{
    QByteArray card = "BEGIN:VCARD\nVERSION:3.0\nFN:Viele\nNICKNAME:";
    // Every name is followed by a comma, so the list ends in an empty item. The exact count below
    // shows that this item is dropped while equal names are all kept.
    for (int i = 0; i < 1000000; ++i)
        card += "n,";
    card += "\nEMAIL:v@x\nEND:VCARD\n";
    const QList<AddressBook::Contact> contacts = AddressBook::parse(card);
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].nicknames.size(), 1000000);
}

TEST(HostileCards, LineOutsideCardsIsNotHeld)
{
    // 256 MiB of zero bytes without a line break before the only card.
    TempDir dir;
    const QByteArray head = "NOTE:";
    const QByteArray tail = "\nBEGIN:VCARD\nFN:Hans\nEMAIL:h@x\nEND:VCARD\n";
    // The size passed is that of the whole file, so head and tail are added to the length of the
    // hole. The hole reads as zero bytes without taking up that space on disk.
    const QString path =
        dir.writeSparse(u"buch.vcf"_s, head, head.size() + (qint64(256) << 20) + tail.size(), tail);
    const AddressBook book = AddressBook::load(path);
    ASSERT_EQ(book.size(), 1);
    EXPECT_EQ(book.contacts()[0].fullName, u"Hans"_s);
    // With a factor of 1 the bound lies well below the 256 MiB of the line, so keeping the line in
    // memory would exceed it.
    EXPECT_LT(peakMemoryMb(), 150.0 * quelvor::test::MemoryFactor);
}

TEST(HostileCards, CardOver64MiBEndsWithAnError)
{
    TempDir dir;
    const QByteArray head = "BEGIN:VCARD\nFN:Gross\nNOTE:";
    // The NOTE line runs for 200 MiB and the card has no END, so the reader has to give up at its
    // limit and cannot wait for the card to finish. The one byte added is the "x" at the end.
    const QString path =
        dir.writeSparse(u"buch.vcf"_s, head, head.size() + (qint64(200) << 20) + 1, "x");
    const Error e = errorOf([&] { AddressBook::load(path); });
    EXPECT_EQ(e.number(), err::MapiFailure);
    // The path tells the user which file to look at, the line below which card in it.
    EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"vCard ab Zeile 1 ist größer als 64 MiB"_s))
        << e.description().toStdString();
    // The card itself, and no copy of it: a small multiple of the limit.
    EXPECT_LT(peakMemoryMb(), 250.0 * quelvor::test::MemoryFactor);
}

TEST(HostileCards, CardOverTheLimitNamedByTheLineOfItsBegin)
{
    // Cards, lines outside them and CR LF before it: every line counts.
    TempDir dir;
    const QByteArray head = "BEGIN:VCARD\nFN:a\nEMAIL:a@x\nEND:VCARD\r\nNotiz\n"
                            "BEGIN:VCARD\r\nFN:b\r\nEMAIL:b@x\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\nFN:Gross\nNOTE:";
    const QString path =
        dir.writeSparse(u"buch.vcf"_s, head, head.size() + (qint64(100) << 20) + 1, "x");
    const Error e = errorOf([&] { AddressBook::load(path); });
    EXPECT_TRUE(e.description().contains(u"vCard ab Zeile 10 ist größer als 64 MiB"_s))
        << e.description().toStdString();
}

// A card too large to be read where it lies in the input is read the same from the copy.
TEST(HostileCards, LargeCardInOnePieceAsInBlocks)
{
    // A small card before and after the large one shows that the reader enters and leaves the
    // copying path without losing or mixing up cards.
    QByteArray bytes = "BEGIN:VCARD\nFN:klein\nEMAIL:k@x\nEND:VCARD\n"
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:";
    bytes += QByteArray(qsizetype(3) << 20, 'n');
    // The folds split the name around an escaped comma: gro, then \, and then ss unfold to
    // gro\,ss, which reads as gro,ss.
    bytes += "\r\nFN:gro\r\n \\,\r\n ss\r\nN:Gross;Gerd\r\nEMAIL:g@x\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\nFN:danach\nEMAIL:d@x\nEND:VCARD\n";
    QList<qsizetype> blocks;
    // Blocks of 64 KiB spread the 3 MiB card over about 48 pieces, while the first read below gets
    // it in one.
    for (qsizetype at = 65536; at < bytes.size(); at += 65536)
        blocks.append(at);
    const QStringList expected = {u"klein |  |  |  | k@x"_s, u"gro,ss | Gross | Gerd |  | g@x"_s,
                                  u"danach |  |  |  | d@x"_s};
    EXPECT_EQ(readInPieces(bytes, {}), expected);
    EXPECT_EQ(readInPieces(bytes, blocks), expected);
}

TEST(HostileCards, CardJustUnderTheLimitIsRead)
{
    QByteArray card = "BEGIN:VCARD\nFN:Knapp\nEMAIL:k@x\nNOTE:";
    // Filling up to 20 bytes below the limit leaves room for the last line, which adds 11 bytes
    // with its two line breaks. The card ends 9 bytes under MaxCardBytes.
    card += QByteArray(quelvor::mailsystem::addressbook::MaxCardBytes - card.size() - 20, 'x');
    card += "\nEND:VCARD\n";
    const QList<AddressBook::Contact> contacts = AddressBook::parse(card);
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].fullName, u"Knapp"_s);
}

// The card itself has about 34 MB and stays under the limit for a card. What goes over is the
// decoded name, at two bytes a character: 68,000,000 bytes against the 67,108,864 of 64 MiB.
TEST(HostileCards, NamesOfOneCardOver64MiBEndWithAnError)
{
    // 34 million characters: in memory 68 MB, over what a whole book may hold.
    const QByteArray card = "BEGIN:VCARD\nFN:" + QByteArray(qsizetype(34) * 1000 * 1000, 'a') +
                            "\nEMAIL:a@x\nEND:VCARD\n";
    const Error e = errorOf([&] { AddressBook::parse(card); });
    EXPECT_EQ(e.number(), err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"größer als 64 MiB"_s)) << e.description().toStdString();
}

TEST(HostileCards, BookOver64MiBOfNamesEndsWithAnError)
{
    TempDir dir;
    QByteArray bytes;
    // Each name takes 24 MB in memory. Two make 48 MB and fit, the third brings 72 MB and passes
    // 64 MiB, so the limit has to be summed over all cards and not checked for each.
    for (int i = 0; i < 3; ++i)
        bytes += "BEGIN:VCARD\nFN:" + QByteArray(qsizetype(12) * 1000 * 1000, char('a' + i)) +
                 "\nEMAIL:a@x\nEND:VCARD\n";
    const QString path = dir.write(u"buch.vcf"_s, bytes);
    // Frees the 36 MB of input, which is on disk by now, before the book is loaded.
    bytes.clear();
    const Error e = errorOf([&] { AddressBook::load(path); });
    EXPECT_EQ(e.number(), err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"Adressbuch "_s + path + u" nicht lesbar"_s))
        << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"Namen und Adressen größer als 64 MiB"_s))
        << e.description().toStdString();
}

// Whether this process holds a descriptor open on path.
bool holdsOpen(const QString& path)
{
    // The links in /proc/self/fd name the real file, so a path that runs through a symbolic link
    // has to be resolved first or it would never match.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(u"/proc/self/fd"_s);
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(fd)) == target)
            return true;
    return false;
}

TEST(HostileCards, FileWrittenToWhileReadEndsAtItsSizeWhenOpened)
{
    // One card, then 1 GiB of hole; once the reader is in the hole, a second card arrives at
    // the end. Following a file that grows would never end with a writer that keeps on.
    TempDir dir;
    const QByteArray head = "BEGIN:VCARD\nFN:Hans\nEMAIL:h@x\nEND:VCARD\nNOTE:";
    // The hole keeps the loader busy long enough for the write below to land during the read.
    const QString path = dir.writeSparse(u"buch.vcf"_s, head, head.size() + (qint64(1) << 30));
    AddressBook book;
    withinAMinute("growing file", [&] {
        std::thread loader([&] { book = AddressBook::load(path); });
        // Waits until the loader has the file open. A write before that would be part of the size
        // at opening, and the second card would rightly be read.
        while (!holdsOpen(path))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Append mode writes after the hole, past the end that the loader saw when it opened the
        // file.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::Append));
        f.write("\nBEGIN:VCARD\nFN:Später\nEMAIL:s@x\nEND:VCARD\n");
        f.close();
        // The loader thread assigns book, so it may be looked at only after the join.
        loader.join();
    });
    // A reader that followed the growing file would find the appended card too and return two
    // contacts.
    ASSERT_EQ(book.size(), 1);
    EXPECT_EQ(book.contacts().first().fullName, u"Hans"_s);
}

} // namespace
