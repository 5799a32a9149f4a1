#pragma once

// The names of an address book indexed once per session, so that resolving a recipient
// never walks the whole book.
//
// The keys of a contact with at least one address: its full name, each nickname, "Given
// Family", "Family Given", "Family, Given" (when it has both) and its family name, each
// flattened (NFC, runs of control characters as one blank, trimmed). Case is ignored by
// simple case folding of each character, as QString compares ignoring case.
//   - Equal keys: one hash table over the folded keys (a keyed 64-bit hash); the keys of a
//     folded form hang in a chain from its slot, so the contacts of an exact and of a
//     case-blind match come out of one lookup. Keys refer into the book; no text is copied.
//   - Keys that hold the needle: a table from each three-character piece of a folded key
//     (hashed into buckets) to the contacts that have it. A needle of three or more
//     characters is looked for only in the contacts that have all of its pieces; a shorter
//     one in every contact, unless a bit table shows that no key holds it.
// Results are positions in the book, ascending, each contact once. At 100,000 contacts the
// index takes about 20 MB beside the book's own 15 MB. A book of some thousand contacts or
// more builds the two tables side by side, the pieces on a thread of their own.

#include "platform/mailsystem/addressbook/AddressBook.h"

#include <QHash>
#include <QList>
#include <QVarLengthArray>
#include <vector>

namespace quelvor::mailsystem::addressbook {

class NameIndex
{
public:
    explicit NameIndex(const AddressBook& book);

    using Contacts = QVarLengthArray<quint32, 16>;

    // The contacts with a key equal to needle (NFC), and those with a key equal to it
    // ignoring case.
    void findEqual(QStringView needle, Contacts& exact, Contacts& ignoringCase) const;
    // The contacts with a key that holds needle (NFC) ignoring case.
    Contacts findContaining(QStringView needle) const;

    const AddressBook& book() const { return m_book; }
    // The full name as resolution compares and shows it: flattened.
    QString name(quint32 contact) const;

private:
    using Folded = QVarLengthArray<char16_t, 128>;
    struct KeyText
    {
        QStringView first;
        QStringView separator;
        QStringView second;
        qsizetype size() const { return first.size() + separator.size() + second.size(); }
        bool operator==(QStringView text) const;
    };
    struct Key
    {
        quint32 contact;
        quint32 kind; // 0 full name, 1 given family, 2 family given, 3 family comma given,
                      // 4 family, 5 and up the nicknames
        quint32 next; // the key added before it with the same hash, or none
    };
    // One folded form, found by its 64-bit hash alone: two forms that share one (which a
    // keyed hash makes as good as impossible) share a chain, and lookups check every key.
    struct Slot
    {
        quint32 hashLow;
        quint32 hashHigh;
        quint32 head; // the last key added with this hash; none: a free slot
        quint64 hash() const { return quint64(hashHigh) << 32 | hashLow; }
    };

    enum class Pieces
    {
        None,
        All,
        AcrossSeparator
    };

    QStringView flat(quint32 contact, const AddressBook::Card& card, quint32 field) const;
    KeyText keyText(const Key& key) const;
    template <typename Each> void forEachKey(quint32 contact, Each each) const;
    static void fold(const KeyText& key, Folded& out);
    quint64 hashOf(QStringView folded) const;
    bool holds(quint32 contact, QStringView foldedNeedle) const;
    Contacts findShort(QStringView folded) const;

    void flatten();
    void indexKeys();
    void indexPieces();
    void addKey(Key key, quint64 hash);
    void growSlots();
    class ContactPieces;
    void countPieces(QStringView folded, qsizetype from, qsizetype to, ContactPieces& pieces);
    void fillPieces(const std::vector<quint16>& buckets, const std::vector<quint32>& counts);

    AddressBook m_book;
    size_t m_seed;
    QHash<quint64, QString> m_flat; // (contact, field) whose flattened text differs
    std::vector<quint32> m_indexed; // contacts with an address

    std::vector<Slot> m_slots; // open addressing, a power of two, at most three quarters used
    size_t m_slotsUsed = 0;
    std::vector<Key> m_keys; // in book order; each folded form a chain from its slot

    int m_gramBits = 0;
    std::vector<quint32> m_gramStart;
    std::vector<quint32> m_gramContacts;
    std::vector<quint64> m_shortGrams; // bits: which one- and two-character pieces occur
};

} // namespace quelvor::mailsystem::addressbook
