#include "platform/mailsystem/addressbook/NameIndex.h"

#include "core/Text.h"

#include <QHashSeed>
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <future>
#include <string_view>
#include <system_error>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::addressbook {

namespace {

constexpr quint32 Empty = 0xFFFFFFFF;
constexpr int ShortGramBits = 18;
// Below this many candidates, checking each beats narrowing the list further.
constexpr size_t FewCandidates = 16;
constexpr int MinGramBits = 12;
// At most 16 bits: the buckets of each contact are kept as 16-bit numbers until the
// table is filled.
constexpr int MaxGramBits = 16;

// A book value in NFC with its control characters (an escaped \n in a vCard) as single blanks.
QString flattened(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (const QChar c : text) {
        if (isControlOrBreak(c)) {
            if (!inRun)
                out += u' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out.trimmed().normalized(QString::NormalizationForm_C);
}

// Whether flattening might change the text. Below U+0300 every character is already in NFC
// and starts no composition, so a text of those without controls and outer blanks stays.
bool mayChange(QStringView text)
{
    if (text.isEmpty())
        return false;
    if (text.front().isSpace() || text.back().isSpace())
        return true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u >= 0x300)
            return true;
    }
    return false;
}

template <qsizetype Prealloc>
void foldInto(QStringView text, QVarLengthArray<char16_t, Prealloc>& out)
{
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char16_t* o = out.data() + at;
    const char16_t* in = text.utf16();
    const char16_t* end = in + text.size();
    for (; in < end; ++in) {
        const char16_t u = *in;
        if (u < 0x80) {
            *o++ = u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u;
        } else if (QChar::isHighSurrogate(u) && in + 1 < end && QChar::isLowSurrogate(in[1])) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(u, in[1]));
            if (QChar::requiresSurrogates(folded)) {
                *o++ = QChar::highSurrogate(folded);
                *o++ = QChar::lowSurrogate(folded);
            } else {
                *o++ = char16_t(folded);
            }
            ++in;
        } else {
            *o++ = char16_t(QChar::toCaseFolded(char32_t(u)));
        }
    }
    out.resize(o - out.data());
}

quint64 mix(quint64 x)
{
    return x * 0x9E3779B97F4A7C15ULL;
}

// The bucket of a three-character piece.
quint32 gramBucket(const char16_t* gram, int bits)
{
    const quint64 key = quint64(gram[0]) << 32 | quint64(gram[1]) << 16 | gram[2];
    return quint32(mix(key) >> (64 - bits));
}

size_t shortGramBit(char16_t a)
{
    return size_t(mix(quint64(a) | 1ULL << 40) >> (64 - ShortGramBits));
}

size_t shortGramBit(char16_t a, char16_t b)
{
    return size_t(mix(quint64(a) << 16 | b | 2ULL << 40) >> (64 - ShortGramBits));
}

} // namespace

// The distinct buckets of one contact's pieces. A small table in the cache tells repeats
// (a slot counts only when it carries the contact's round); past it (a contact with very
// long names) the list is sorted once instead.
class NameIndex::ContactPieces
{
public:
    void add(quint32 bucket)
    {
        if (m_list.size() >= qsizetype(Table / 2)) {
            m_list.append(bucket);
            m_sorted = false;
            return;
        }
        size_t i = (bucket * 0x9E3779B1U) >> (32 - TableBits);
        for (; m_round[i] == m_current; i = (i + 1) % Table)
            if (m_bucket[i] == bucket)
                return;
        m_round[i] = m_current;
        m_bucket[i] = bucket;
        m_list.append(bucket);
    }
    // The buckets, each once; then empty for the next contact.
    template <typename Each> void take(Each each)
    {
        if (!m_sorted) {
            std::sort(m_list.begin(), m_list.end());
            m_list.erase(std::unique(m_list.begin(), m_list.end()), m_list.end());
        }
        for (const quint32 b : std::as_const(m_list))
            each(b);
        m_list.resize(0);
        m_sorted = true;
        if (++m_current == 0) { // after four billion contacts, once
            m_round.fill(0);
            m_current = 1;
        }
    }

private:
    static constexpr int TableBits = 8;
    static constexpr size_t Table = size_t(1) << TableBits;
    std::array<quint32, Table> m_round{};
    std::array<quint32, Table> m_bucket{};
    quint32 m_current = 1;
    QVarLengthArray<quint32, Table> m_list;
    bool m_sorted = true;
};

namespace {
// QStringView's == without the call into Qt: every contact compares its full name once.
bool sameUnits(const QChar* a, QStringView b)
{
    return b.isEmpty() || std::memcmp(a, b.data(), size_t(b.size()) * sizeof(QChar)) == 0;
}
} // namespace

bool NameIndex::KeyText::operator==(QStringView text) const
{
    return size() == text.size() && sameUnits(text.data(), first) &&
           sameUnits(text.data() + first.size(), separator) &&
           sameUnits(text.data() + first.size() + separator.size(), second);
}

NameIndex::NameIndex(const AddressBook& book) : m_book(book), m_seed(QHashSeed::globalSeed())
{
    // At most five keys to a contact besides its nicknames; what is reserved and not used
    // is never touched.
    size_t keys = 0;
    for (qsizetype c = 0; c < m_book.size(); ++c) {
        const AddressBook::Card card = m_book.card(c);
        if (card.emailCount() > 0) {
            m_indexed.push_back(quint32(c));
            keys += 5 + card.nicknameCount();
        }
    }
    flatten();
    m_keys.reserve(keys);
    // About three folded forms to a contact: full name, "Family Given", "Family, Given",
    // the family name shared with others.
    m_slots.assign(std::bit_ceil(std::max<size_t>(m_indexed.size() * 4, 1024)), Slot{0, 0, Empty});

    m_gramBits = std::clamp(int(std::bit_width(m_indexed.size() * 2)), MinGramBits, MaxGramBits);
    m_gramStart.assign((size_t(1) << m_gramBits) + 1, 0);
    m_shortGrams.assign((size_t(1) << ShortGramBits) / 64, 0);

    // The two tables share nothing but the book: a large book builds one beside the other.
    constexpr size_t OwnThreadFrom = 2000;
    std::future<void> pieces;
    if (m_indexed.size() >= OwnThreadFrom) {
        try {
            pieces = std::async(std::launch::async, [this] { indexPieces(); });
        } catch (const std::system_error&) {
            // No thread to be had: one after the other, then.
        }
    }
    indexKeys();
    if (pieces.valid())
        pieces.get();
    else
        indexPieces();
}

namespace {

// The keys of one contact after another folded into one buffer. The family and the given
// name are in three keys of a contact: each is folded once and then copied.
class KeyFolder
{
public:
    void clear()
    {
        m_folded.resize(0);
        m_done.resize(0);
    }
    void nextContact() { m_done.resize(0); }
    struct Folded
    {
        qsizetype at;
        qsizetype size;
        qsizetype separator; // where the separator starts and ends in the folded key
        qsizetype second;
    };
    Folded add(QStringView first, QStringView separator, QStringView second)
    {
        Folded f{m_folded.size(), 0, 0, 0};
        foldOnce(first);
        f.separator = m_folded.size() - f.at;
        foldInto(separator, m_folded);
        f.second = m_folded.size() - f.at;
        foldOnce(second);
        f.size = m_folded.size() - f.at;
        return f;
    }
    QStringView text(const Folded& f) const
    {
        return QStringView(m_folded.constData() + f.at, f.size);
    }

private:
    void foldOnce(QStringView text)
    {
        for (const Done& d : std::as_const(m_done)) {
            if (d.text == text.data() && d.size == text.size()) {
                const qsizetype to = m_folded.size();
                m_folded.resize(to + d.foldedSize);
                std::memcpy(m_folded.data() + to, m_folded.constData() + d.at,
                            size_t(d.foldedSize) * sizeof(char16_t));
                return;
            }
        }
        const qsizetype at = m_folded.size();
        foldInto(text, m_folded);
        if (!text.isEmpty())
            m_done.append(Done{text.data(), text.size(), at, m_folded.size() - at});
    }

    struct Done
    {
        const QChar* text;
        qsizetype size;
        qsizetype at; // of its folded form
        qsizetype foldedSize;
    };
    QVarLengthArray<char16_t, 4096> m_folded;
    QVarLengthArray<Done, 8> m_done;
};

} // namespace

void NameIndex::indexKeys()
{
    // A few contacts at a time: their keys are folded and hashed first and their slots asked
    // for, so that the table's memory arrives for all of them at once instead of key by key.
    constexpr size_t Batch = 32;
    struct Pending
    {
        quint32 contact;
        quint32 kind;
        quint64 hash;
    };
    QVarLengthArray<Pending, 4 * Batch> pending;
    KeyFolder folder;
    for (size_t from = 0; from < m_indexed.size(); from += Batch) {
        pending.resize(0);
        folder.clear();
        for (size_t n = from; n < std::min(from + Batch, m_indexed.size()); ++n) {
            const quint32 c = m_indexed[n];
            folder.nextContact();
            forEachKey(c, [&](quint32 kind, const KeyText& text, Pieces) {
                const quint64 h =
                    hashOf(folder.text(folder.add(text.first, text.separator, text.second)));
                __builtin_prefetch(&m_slots[h & (m_slots.size() - 1)]);
                pending.append(Pending{c, kind, h});
            });
        }
        for (const Pending& p : std::as_const(pending))
            addKey(Key{p.contact, p.kind, Empty}, p.hash);
    }
}

void NameIndex::indexPieces()
{
    ContactPieces pieces;
    // Each contact's distinct buckets in book order, and how many: the second pass over
    // the contacts takes them from here instead of folding every key once more.
    std::vector<quint16> buckets;
    std::vector<quint32> bucketCount(m_indexed.size(), 0);
    KeyFolder folder;
    for (size_t n = 0; n < m_indexed.size(); ++n) {
        folder.clear();
        forEachKey(m_indexed[n], [&](quint32, const KeyText& text, Pieces piece) {
            if (piece == Pieces::None)
                return;
            const KeyFolder::Folded f = folder.add(text.first, text.separator, text.second);
            const QStringView key = folder.text(f);
            if (piece == Pieces::All)
                countPieces(key, 0, key.size(), pieces);
            else
                countPieces(key, f.separator, f.second, pieces);
        });
        pieces.take([&](quint32 b) {
            ++m_gramStart[b + 1];
            buckets.push_back(quint16(b));
            ++bucketCount[n];
        });
    }
    fillPieces(buckets, bucketCount);
}

void NameIndex::flatten()
{
    for (const quint32 c : m_indexed) {
        const AddressBook::Card card = m_book.card(c);
        const quint32 names = 3 + card.nicknameCount();
        for (quint32 f = 0; f < names; ++f) {
            const QStringView text = card.field(f);
            if (!mayChange(text))
                continue;
            QString flat = flattened(text);
            if (flat != text)
                m_flat.emplace(quint64(c) << 32 | f, std::move(flat));
        }
    }
}

QStringView NameIndex::flat(quint32 contact, const AddressBook::Card& card, quint32 field) const
{
    if (!m_flat.isEmpty()) {
        const auto it = m_flat.constFind(quint64(contact) << 32 | field);
        if (it != m_flat.cend())
            return *it;
    }
    return card.field(field);
}

QString NameIndex::name(quint32 contact) const
{
    return flat(contact, m_book.card(contact), 0).toString();
}

NameIndex::KeyText NameIndex::keyText(const Key& key) const
{
    const AddressBook::Card card = m_book.card(key.contact);
    const quint32 c = key.contact;
    switch (key.kind) {
    case 0:
        return {flat(c, card, 0), {}, {}};
    case 1:
        return {flat(c, card, 2), u" ", flat(c, card, 1)};
    case 2:
        return {flat(c, card, 1), u" ", flat(c, card, 2)};
    case 3:
        return {flat(c, card, 1), u", ", flat(c, card, 2)};
    case 4:
        return {flat(c, card, 1), {}, {}};
    default:
        return {flat(c, card, 3 + (key.kind - 5)), {}, {}};
    }
}

// Every key of the contact once it is not empty; "Given Family" only when the full name is
// not just that. piece: which of its three-character pieces the contact has from no other
// key. A family name is part of "Family Given", so it adds none when that key exists; the
// pieces within the family and the given name come from one key, the others add those
// across their separator.
template <typename Each> void NameIndex::forEachKey(quint32 contact, Each each) const
{
    const AddressBook::Card card = m_book.card(contact);
    const QStringView fullName = flat(contact, card, 0);
    const QStringView family = flat(contact, card, 1);
    const QStringView given = flat(contact, card, 2);
    if (!fullName.isEmpty())
        each(0, KeyText{fullName, {}, {}}, Pieces::All);
    for (quint32 n = 0; n < card.nicknameCount(); ++n)
        if (const QStringView nick = flat(contact, card, 3 + n); !nick.isEmpty())
            each(5 + n, KeyText{nick, {}, {}}, Pieces::All);
    const bool both = !family.isEmpty() && !given.isEmpty();
    if (both) {
        const KeyText givenFamily{given, u" ", family};
        const bool fullNameIsGivenFamily = givenFamily == fullName;
        if (!fullNameIsGivenFamily)
            each(1, givenFamily, Pieces::AcrossSeparator);
        each(2, KeyText{family, u" ", given},
             fullNameIsGivenFamily ? Pieces::AcrossSeparator : Pieces::All);
        each(3, KeyText{family, u", ", given}, Pieces::AcrossSeparator);
    }
    if (!family.isEmpty())
        each(4, KeyText{family, {}, {}}, both ? Pieces::None : Pieces::All);
}

void NameIndex::fold(const KeyText& key, Folded& out)
{
    out.resize(0);
    foldInto(key.first, out);
    foldInto(key.separator, out);
    foldInto(key.second, out);
}

quint64 NameIndex::hashOf(QStringView folded) const
{
    return qHashBits(folded.utf16(), size_t(folded.size()) * sizeof(char16_t), m_seed);
}

void NameIndex::addKey(Key key, quint64 hash)
{
    const size_t mask = m_slots.size() - 1;
    size_t i = size_t(hash) & mask;
    for (; m_slots[i].head != Empty; i = (i + 1) & mask) {
        if (m_slots[i].hash() == hash) {
            key.next = m_slots[i].head;
            m_keys.push_back(key);
            m_slots[i].head = quint32(m_keys.size() - 1);
            return;
        }
    }
    key.next = Empty;
    m_keys.push_back(key);
    m_slots[i] = Slot{quint32(hash), quint32(hash >> 32), quint32(m_keys.size() - 1)};
    if (++m_slotsUsed * 4 > m_slots.size() * 3)
        growSlots();
}

void NameIndex::growSlots()
{
    std::vector<Slot> old(m_slots.size() * 2, Slot{0, 0, Empty});
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot& s : old) {
        if (s.head == Empty)
            continue;
        size_t i = size_t(s.hash()) & mask;
        while (m_slots[i].head != Empty)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

// The pieces of one, two and three characters that overlap [from, to) of the folded key.
void NameIndex::countPieces(QStringView folded, qsizetype from, qsizetype to, ContactPieces& pieces)
{
    const char16_t* f = folded.utf16();
    const qsizetype size = folded.size();
    for (qsizetype i = std::max<qsizetype>(from - 2, 0); i < to && i + 2 < size; ++i)
        pieces.add(gramBucket(f + i, m_gramBits));
    for (qsizetype i = from; i < to; ++i) {
        const size_t one = shortGramBit(f[i]);
        m_shortGrams[one / 64] |= 1ULL << (one % 64);
    }
    for (qsizetype i = std::max<qsizetype>(from - 1, 0); i < to && i + 1 < size; ++i) {
        const size_t two = shortGramBit(f[i], f[i + 1]);
        m_shortGrams[two / 64] |= 1ULL << (two % 64);
    }
}

void NameIndex::fillPieces(const std::vector<quint16>& buckets, const std::vector<quint32>& counts)
{
    for (size_t b = 1; b < m_gramStart.size(); ++b)
        m_gramStart[b] += m_gramStart[b - 1];
    std::vector<quint32> next(m_gramStart.begin(), m_gramStart.end() - 1);
    m_gramContacts.resize(m_gramStart.back());
    size_t at = 0;
    for (size_t n = 0; n < m_indexed.size(); ++n) {
        for (quint32 i = 0; i < counts[n]; ++i) {
            const quint16 b = buckets[at++];
            m_gramContacts[next[b]++] = m_indexed[n];
        }
    }
}

void NameIndex::findEqual(QStringView needle, Contacts& exact, Contacts& ignoringCase) const
{
    Folded folded;
    Folded other;
    fold(KeyText{needle, {}, {}}, folded);
    const QStringView f(folded.constData(), folded.size());
    const quint64 h = hashOf(f);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = size_t(h) & mask; m_slots[i].head != Empty; i = (i + 1) & mask) {
        if (m_slots[i].hash() != h)
            continue;
        // The chain runs from the last key added to the first: backwards through the book.
        for (quint32 k = m_slots[i].head; k != Empty; k = m_keys[k].next) {
            const Key& key = m_keys[k];
            const KeyText text = keyText(key);
            const bool same = text == needle;
            if (!same) {
                fold(text, other);
                if (QStringView(other.constData(), other.size()) != f)
                    continue;
            }
            if (ignoringCase.isEmpty() || ignoringCase.last() != key.contact)
                ignoringCase.append(key.contact);
            if (same && (exact.isEmpty() || exact.last() != key.contact))
                exact.append(key.contact);
        }
        std::reverse(ignoringCase.begin(), ignoringCase.end());
        std::reverse(exact.begin(), exact.end());
        return;
    }
}

bool NameIndex::holds(quint32 contact, QStringView foldedNeedle) const
{
    const std::u16string_view needle(foldedNeedle.utf16(), size_t(foldedNeedle.size()));
    Folded folded;
    bool found = false;
    forEachKey(contact, [&](quint32, const KeyText& text, Pieces piece) {
        if (found || piece == Pieces::None)
            return;
        fold(text, folded);
        found = std::u16string_view(folded.constData(), size_t(folded.size())).find(needle) !=
                std::u16string_view::npos;
    });
    return found;
}

namespace {

// Keeps of the sorted candidates those in the sorted list [begin, end): one walk through
// each, the longer one in leaps where it is much longer.
void keepThoseIn(std::vector<quint32>& candidates, const quint32* begin, const quint32* end)
{
    const bool leap = size_t(end - begin) > candidates.size() * 16;
    const quint32* at = begin;
    size_t kept = 0;
    for (const quint32 c : candidates) {
        if (leap) {
            at = std::lower_bound(at, end, c);
        } else {
            while (at != end && *at < c)
                ++at;
        }
        if (at == end)
            break;
        if (*at == c)
            candidates[kept++] = c;
    }
    candidates.resize(kept);
}

} // namespace

// A needle shorter than a gram: the bit of its one or two characters says whether any key
// holds them, and then every contact is looked at.
NameIndex::Contacts NameIndex::findShort(QStringView folded) const
{
    Contacts found;
    if (folded.size() == 1 || folded.size() == 2) {
        const size_t bit = folded.size() == 1
                               ? shortGramBit(folded[0].unicode())
                               : shortGramBit(folded[0].unicode(), folded[1].unicode());
        if (!(m_shortGrams[bit / 64] & (1ULL << (bit % 64))))
            return found;
    }
    for (const quint32 c : m_indexed)
        if (holds(c, folded))
            found.append(c);
    return found;
}

NameIndex::Contacts NameIndex::findContaining(QStringView needle) const
{
    Folded folded;
    fold(KeyText{needle, {}, {}}, folded);
    const QStringView f(folded.constData(), folded.size());
    if (f.size() < 3)
        return findShort(f);
    Contacts found;

    QVarLengthArray<quint32, 64> pieces;
    for (qsizetype i = 0; i + 2 < folded.size(); ++i)
        pieces.append(gramBucket(folded.constData() + i, m_gramBits));
    std::sort(pieces.begin(), pieces.end());
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    struct Span
    {
        const quint32* begin;
        const quint32* end;
        size_t size() const { return size_t(end - begin); }
    };
    QVarLengthArray<Span, 64> lists;
    for (const quint32 b : pieces) {
        const Span s{m_gramContacts.data() + m_gramStart[b],
                     m_gramContacts.data() + m_gramStart[b + 1]};
        if (s.size() == 0)
            return found;
        lists.append(s);
    }
    std::sort(lists.begin(), lists.end(),
              [](const Span& a, const Span& b) { return a.size() < b.size(); });
    std::vector<quint32> candidates(lists[0].begin, lists[0].end);
    for (qsizetype l = 1; l < lists.size() && candidates.size() > FewCandidates; ++l)
        keepThoseIn(candidates, lists[l].begin, lists[l].end);
    for (const quint32 c : candidates)
        if (holds(c, f))
            found.append(c);
    return found;
}

} // namespace quelvor::mailsystem::addressbook
