#pragma once

// Reads vCards (versions 2.1, 3.0 and 4.0) from bytes fed in pieces of any size, one card
// at a time: lines are split and unfolded as they arrive and only the lines of the current
// card are held, never the whole input. Of a card it keeps its names and addresses (FN, N,
// NICKNAME, EMAIL); properties it does not know are skipped, and so is text outside
// BEGIN:VCARD ... END:VCARD and a card embedded in another (2.1 AGENT). A UTF-8 byte-order
// mark is skipped; input that starts with a UTF-16 one is read as UTF-16.
//
// Raises 32002 naming the source when a card runs over MaxCardBytes in the input, or when
// the names and addresses of one card take more than MaxBookUnits.

#include "core/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <functional>
#include <memory>

namespace quelvor::mailsystem::addressbook {

// A card's bytes from BEGIN to END in the input, embedded cards included.
inline constexpr qsizetype MaxCardBytes = qsizetype(64) * 1024 * 1024;
// The names and addresses a book holds in memory, in UTF-16 code units (64 MiB), counting
// two units for each field besides its text.
inline constexpr qsizetype MaxBookUnits = qsizetype(32) * 1024 * 1024;

// One card as the reader hands it on.
struct CardFields
{
    QString fullName; // FN; "Given Family" from N when the card has none
    QString family;
    QString given;
    QString nicknames; // back to back, each ending at the matching nicknameEnds entry
    QList<quint32> nicknameEnds;
    QString emails; // the same, the preferred first, then in the order of the card
    QList<quint32> emailEnds;

    // What the card costs a book, as MaxBookUnits counts it.
    qsizetype units() const;
    void clear();
};

// 32002: "Adressbuch <source> nicht lesbar: <reason>"; the source may be empty.
Error addressBookError(const QString& source, const QString& reason);

class VCardReader
{
public:
    using Sink = std::function<void(const CardFields&)>;

    VCardReader(QString source, Sink sink);
    ~VCardReader();
    VCardReader(const VCardReader&) = delete;
    VCardReader& operator=(const VCardReader&) = delete;

    void feed(QByteArrayView bytes);
    // The end of the input: a last line without a line break, a last card without END.
    void finish();

    qsizetype cards() const { return m_cards; }

    enum class Version
    {
        V21,
        V30,
        V40
    };

private:
    class LineKind;
    class LogicalLine;
    enum class Start
    {
        Undecided,
        Bytes,
        Utf16
    };

    void decodeAndSplit(QByteArrayView bytes);
    void split(QByteArrayView bytes);
    void piece(QByteArrayView bytes);
    void appendToCard(QByteArrayView bytes);
    void endLine();
    qsizetype wholeCards(QByteArrayView bytes);
    void endCard();
    void finishCard(QByteArrayView card, bool crlf);
    void parseCard(QByteArrayView card, bool crlf);
    void property(LogicalLine& line, Version version);
    template <typename Value> void take(int field, const Value& value, int pref);
    void count(qsizetype units);

    QString m_source;
    Sink m_sink;
    Start m_start = Start::Undecided;
    QByteArray m_head; // the first bytes, until there are enough to look for a byte-order mark
    QStringDecoder m_utf16;
    std::unique_ptr<LineKind> m_kind;
    bool m_lineHasBytes = false;
    qint64 m_line = 0;      // lines ended so far
    qint64 m_cardLine = 0;  // the line of the current card's BEGIN
    qint64 m_depth = 0;     // 1 inside a card, more inside an embedded one
    qint64 m_cardBytes = 0; // of the current card so far
    QByteArray m_card;      // its lines at depth 1, each ending in LF, CR removed, up to m_cardSize
    qsizetype m_cardSize = 0;
    qsizetype m_lineStart = 0;
    qsizetype m_cards = 0;

    // The card being parsed.
    CardFields m_fields;
    qsizetype m_units = 0;
    struct Email
    {
        int pref;
        qsizetype start;
        qsizetype length;
    };
    QList<Email> m_emailOrder;
    QString m_emailText;
    QString m_value;     // the value being decoded
    QByteArray m_joined; // a logical line made of several physical ones
};

} // namespace quelvor::mailsystem::addressbook
