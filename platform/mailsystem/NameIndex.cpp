/*
 * Finds contacts of an address book by name, either where a whole name form equals the needle or
 * where the needle occurs inside one. The constructor takes the contacts that have an e-mail,
 * stores the fields that normalization changes, then builds a hash table of folded name forms for
 * findEqual() and contact lists per three-unit piece for findContaining(). A key is just a contact
 * number and a kind, from which keyText() puts the text together again on demand. Hashes only
 * propose matches: folded texts are compared before a contact is reported. Both searches report
 * contacts in book order.
 */
#include "platform/mailsystem/NameIndex.h"

#include "core/Text.h"

#include <QHashSeed>
#include <algorithm>
#include <bit>
#include <string_view>

using namespace Qt::StringLiterals;

namespace quelvor::mapi {

namespace {

// Marks a free hash slot as well as a bucket that has seen no contact yet, so neither a group
// number nor a contact number may take this value.
constexpr quint32 Empty = 0xFFFFFFFF;
constexpr int ShortGramBits = 18;
// Below this many candidates, checking each beats narrowing the list further.
constexpr size_t FewCandidates = 16;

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
    // Trimming comes after the replacement, so a control at either end leaves no blank behind.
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

// Appends without clearing, which lets fold() join three parts in one buffer. Folding maps one
// code point to one code point, so a character that full case folding would widen, such as ß to
// ss, keeps its length. A surrogate without its partner takes the last branch as a single unit.
void foldInto(QStringView text, QVarLengthArray<char16_t, 128>& out)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            out.append(u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u);
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t folded =
                QChar::toCaseFolded(QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            if (QChar::requiresSurrogates(folded)) {
                out.append(QChar::highSurrogate(folded));
                out.append(QChar::lowSurrogate(folded));
            } else {
                out.append(char16_t(folded));
            }
            ++i;
        } else {
            out.append(char16_t(QChar::toCaseFolded(char32_t(u))));
        }
    }
}

// The product wraps at 64 bits and its upper bits depend on the most input bits, which is why
// callers shift down from the top instead of masking the bottom.
quint64 mix(quint64 x)
{
    return x * 0x9E3779B97F4A7C15ULL;
}

// The tag in bit 40 and above is 1 for single units and 2 for pairs, so the two kinds never
// present the same key to mix(). Different keys may still share one of the 262144 bits; a set bit
// therefore means "perhaps", a clear one "certainly not".
size_t shortGramBit(char16_t a)
{
    return size_t(mix(quint64(a) | 1ULL << 40) >> (64 - ShortGramBits));
}

size_t shortGramBit(char16_t a, char16_t b)
{
    return size_t(mix(quint64(a) << 16 | b | 2ULL << 40) >> (64 - ShortGramBits));
}

} // namespace

// Compares without joining the parts. The size test has to come first, as it keeps first() and
// sliced() within the text. For "Anna", " ", "Berg" against "Anna Berg" it compares 4 units at 0,
// 1 at 4 and the rest from 5.
bool NameIndex::KeyText::operator==(QStringView text) const
{
    return size() == text.size() && text.first(first.size()) == first &&
           text.sliced(first.size(), separator.size()) == separator &&
           text.sliced(first.size() + separator.size()) == second;
}

// Contacts enter m_indexed in ascending order, and the later binary search and the book order of
// results rest on that. flatten() has to run before the two index builders, because they read
// names through flat() and would otherwise index the raw fields.
NameIndex::NameIndex(const AddressBook& book) : m_book(book), m_seed(QHashSeed::globalSeed())
{
    for (qsizetype c = 0; c < m_book.size(); ++c)
        if (m_book.card(c).emailCount() > 0)
            m_indexed.push_back(quint32(c));
    flatten();
    indexEqualKeys();
    indexPieces();
}

// Keeps an entry only for fields whose text really changed, with the contact in the upper 32 bits
// of the key and the field in the lower. Fields 0, 1 and 2 are full, family and given name;
// nicknames follow from 3.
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
                m_flat.insert(quint64(c) << 32 | f, std::move(flat));
        }
    }
}

// The view may point into m_flat, so the stored strings have to stay untouched while it is in use.
// A field without an entry was already flat and is read from the card.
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

// Rebuilds the text that forEachKey() gave out under the same kind, so the numbering in both has
// to change together. Kinds from 5 are nicknames: kind 7 is nickname 2, held in field 5.
NameIndex::KeyText NameIndex::keyText(quint32 contact, const AddressBook::Card& card,
                                      quint32 kind) const
{
    switch (kind) {
    case 0:
        return {flat(contact, card, 0), {}, {}};
    case 1:
        return {flat(contact, card, 2), u" ", flat(contact, card, 1)};
    case 2:
        return {flat(contact, card, 1), u" ", flat(contact, card, 2)};
    case 3:
        return {flat(contact, card, 1), u", ", flat(contact, card, 2)};
    case 4:
        return {flat(contact, card, 1), {}, {}};
    default:
        return {flat(contact, card, 3 + (kind - 5)), {}, {}};
    }
}

// Empty names give no key, so an empty needle equals nothing. The combined forms need both family
// and given name; a given name alone gives no key.
template <typename Each> void NameIndex::forEachKey(quint32 contact, Each each) const
{
    const AddressBook::Card card = m_book.card(contact);
    const QStringView fullName = flat(contact, card, 0);
    const QStringView family = flat(contact, card, 1);
    const QStringView given = flat(contact, card, 2);
    if (!fullName.isEmpty())
        each(0, KeyText{fullName, {}, {}});
    for (quint32 n = 0; n < card.nicknameCount(); ++n)
        if (const QStringView nick = flat(contact, card, 3 + n); !nick.isEmpty())
            each(5 + n, KeyText{nick, {}, {}});
    if (!family.isEmpty() && !given.isEmpty()) {
        each(1, KeyText{given, u" ", family});
        each(2, KeyText{family, u" ", given});
        each(3, KeyText{family, u", ", given});
    }
    if (!family.isEmpty())
        each(4, KeyText{family, {}, {}});
}

void NameIndex::fold(const KeyText& key, Folded& out)
{
    out.resize(0);
    foldInto(key.first, out);
    foldInto(key.separator, out);
    foldInto(key.second, out);
}

// Both halves of a 64-bit hash go into the 32 bits kept per slot. Building and searching share
// m_seed, without which equal texts would land in different places.
quint32 NameIndex::hashOf(const Folded& folded) const
{
    const size_t h =
        qHashBits(folded.constData(), size_t(folded.size()) * sizeof(char16_t), m_seed);
    return quint32(h ^ (quint64(h) >> 32));
}

quint32 NameIndex::gramBucket(const char16_t* gram) const
{
    const quint64 key = quint64(gram[0]) << 32 | quint64(gram[1]) << 16 | gram[2];
    return quint32(mix(key) >> (64 - m_gramBits));
}

// Groups keys with the same folded form in an open-addressing table, then lays the groups out one
// after another in m_groupKeys.
void NameIndex::indexEqualKeys()
{
    std::vector<Key> keys;
    std::vector<quint32> keyGroup;
    std::vector<quint32> groupFirst;
    std::vector<quint32> groupLast;
    // The slot count has to stay a power of two, as probing wraps with size - 1 as a mask.
    m_slots.assign(1024, Slot{0, Empty});
    Folded folded;
    Folded other;

    auto grow = [&] {
        std::vector<Slot> old(m_slots.size() * 2, Slot{0, Empty});
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        // Stored hashes are enough to place the groups again, so no name is folded here. Groups
        // are distinct, so each just takes the next free slot.
        for (const Slot& s : old) {
            if (s.group == Empty)
                continue;
            size_t i = s.hash & mask;
            while (m_slots[i].group != Empty)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    };

    for (const quint32 c : m_indexed) {
        const AddressBook::Card card = m_book.card(c);
        forEachKey(c, [&](quint32 kind, const KeyText& text) {
            fold(text, folded);
            const quint32 h = hashOf(folded);
            const size_t mask = m_slots.size() - 1;
            size_t i = h & mask;
            quint32 group = Empty;
            for (; m_slots[i].group != Empty; i = (i + 1) & mask) {
                if (m_slots[i].hash != h)
                    continue;
                // Equal hashes do not prove equal names, so the group's first key is folded and
                // compared. Any key of the group would do, since all share one folded form.
                const Key& first = keys[groupFirst[m_slots[i].group]];
                fold(keyText(first.contact, m_book.card(first.contact), first.kind), other);
                if (other == folded) {
                    group = m_slots[i].group;
                    break;
                }
            }
            if (group == Empty) {
                group = quint32(groupFirst.size());
                m_slots[i] = Slot{h, group};
                groupFirst.push_back(quint32(keys.size()));
                groupLast.push_back(quint32(keys.size()));
                // At most half the slots are in use, so every probe meets a free one and ends. The
                // 513th group makes 1026 > 1024 and doubles the table to 2048. The slot index is
                // stale after that and is not used again.
                if (groupFirst.size() * 2 > m_slots.size())
                    grow();
            } else {
                // A full name that is "Given Family" once more: one key is enough.
                const Key& last = keys[groupLast[group]];
                // The comparison is on unfolded text: with the full name "Anna Berg", the same
                // given-family form is dropped, but with "ANNA BERG" both stay, as findEqual()
                // tells exact spelling from folded.
                if (last.contact == c) {
                    const KeyText lastText = keyText(c, card, last.kind);
                    other.resize(0);
                    other.append(lastText.first.utf16(), lastText.first.size());
                    other.append(lastText.separator.utf16(), lastText.separator.size());
                    other.append(lastText.second.utf16(), lastText.second.size());
                    if (text == QStringView(other.constData(), other.size()))
                        return;
                }
                groupLast[group] = quint32(keys.size());
            }
            keys.push_back(Key{c, kind});
            keyGroup.push_back(group);
        });
    }

    // Keys by folded form, each run in book order (the loop above ran in that order).
    m_groupStart.assign(groupFirst.size() + 1, 0);
    // Counts go one place to the right, so the running sum turns them into start positions. Keys
    // of groups 0, 1, 0 give counts 0, 2, 1 and starts 0, 2, 3; group g then spans m_groupStart[g]
    // up to m_groupStart[g + 1].
    for (const quint32 g : keyGroup)
        ++m_groupStart[g + 1];
    for (size_t g = 1; g < m_groupStart.size(); ++g)
        m_groupStart[g] += m_groupStart[g - 1];
    std::vector<quint32> next(m_groupStart.begin(), m_groupStart.end() - 1);
    m_groupKeys.resize(keys.size());
    for (size_t k = 0; k < keys.size(); ++k)
        m_groupKeys[next[keyGroup[k]]++] = keys[k];
}

template <typename Each> void NameIndex::forEachPieceKey(quint32 contact, Each each) const
{
    // The keys that hold every piece of the others: a family name is part of "Given
    // Family", and a full name is often just that.
    const AddressBook::Card card = m_book.card(contact);
    const QStringView fullName = flat(contact, card, 0);
    const QStringView family = flat(contact, card, 1);
    const QStringView given = flat(contact, card, 2);
    if (!fullName.isEmpty())
        each(KeyText{fullName, {}, {}});
    for (quint32 n = 0; n < card.nicknameCount(); ++n)
        if (const QStringView nick = flat(contact, card, 3 + n); !nick.isEmpty())
            each(KeyText{nick, {}, {}});
    if (!family.isEmpty() && !given.isEmpty()) {
        // Only an identical spelling is skipped here. One that differs in case just repeats the
        // same folded pieces, which the index counts once anyway.
        if (const KeyText both{given, u" ", family}; !(both == fullName))
            each(both);
        each(KeyText{family, u" ", given});
        each(KeyText{family, u", ", given});
    } else if (!family.isEmpty()) {
        each(KeyText{family, {}, {}});
    }
}

// Two passes over the same keys: the first counts contacts per bucket to fix the list bounds, the
// second fills the lists. Both have to visit the same pieces, or entries would run into the next
// list.
void NameIndex::indexPieces()
{
    // About two to four buckets per contact within the limits: 10000 contacts give 20000, which is
    // 15 bits wide, so 32768 buckets; 1000 contacts would need 11 bits and get the minimum of 12.
    m_gramBits = std::clamp(int(std::bit_width(m_indexed.size() * 2)), 12, 18);
    const size_t buckets = size_t(1) << m_gramBits;
    m_gramStart.assign(buckets + 1, 0);
    m_shortGrams.assign((size_t(1) << ShortGramBits) / 64, 0);
    // The contact that last had each bucket: every contact counts once per bucket.
    std::vector<quint32> last(buckets, Empty);
    Folded folded;

    for (const quint32 c : m_indexed) {
        forEachPieceKey(c, [&](const KeyText& text) {
            fold(text, folded);
            const char16_t* f = folded.constData();
            for (qsizetype i = 0; i < folded.size(); ++i) {
                if (i + 2 < folded.size()) {
                    const quint32 b = gramBucket(f + i);
                    if (last[b] != c) {
                        last[b] = c;
                        ++m_gramStart[b + 1];
                    }
                }
                const size_t one = shortGramBit(f[i]);
                m_shortGrams[one / 64] |= 1ULL << (one % 64);
                if (i + 1 < folded.size()) {
                    const size_t two = shortGramBit(f[i], f[i + 1]);
                    m_shortGrams[two / 64] |= 1ULL << (two % 64);
                }
            }
        });
    }
    for (size_t b = 1; b <= buckets; ++b)
        m_gramStart[b] += m_gramStart[b - 1];
    std::vector<quint32> next(m_gramStart.begin(), m_gramStart.end() - 1);
    m_gramContacts.resize(m_gramStart.back());
    // Without this reset, the last contact counted in each bucket would look already entered and
    // be left out of its list.
    std::fill(last.begin(), last.end(), Empty);
    for (const quint32 c : m_indexed) {
        forEachPieceKey(c, [&](const KeyText& text) {
            fold(text, folded);
            for (qsizetype i = 0; i + 2 < folded.size(); ++i) {
                const quint32 b = gramBucket(folded.constData() + i);
                if (last[b] != c) {
                    last[b] = c;
                    m_gramContacts[next[b]++] = c;
                }
            }
        });
    }
}

// Appends to both lists, and each exact match is also in ignoringCase. The needle is folded but
// not normalized here, so it has to come in NFC like the keys. A contact's keys lie side by side
// within a group, so a look at the last entry prevents duplicates.
void NameIndex::findEqual(QStringView needle, Contacts& exact, Contacts& ignoringCase) const
{
    Folded folded;
    Folded other;
    fold(KeyText{needle, {}, {}}, folded);
    const quint32 h = hashOf(folded);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = h & mask; m_slots[i].group != Empty; i = (i + 1) & mask) {
        if (m_slots[i].hash != h)
            continue;
        const quint32 g = m_slots[i].group;
        const Key& first = m_groupKeys[m_groupStart[g]];
        fold(keyText(first.contact, m_book.card(first.contact), first.kind), other);
        if (other != folded)
            continue;
        for (quint32 k = m_groupStart[g]; k < m_groupStart[g + 1]; ++k) {
            const Key& key = m_groupKeys[k];
            if (ignoringCase.isEmpty() || ignoringCase.last() != key.contact)
                ignoringCase.append(key.contact);
            if ((exact.isEmpty() || exact.last() != key.contact) &&
                keyText(key.contact, m_book.card(key.contact), key.kind) == needle)
                exact.append(key.contact);
        }
        // A folded form has exactly one group, so no later slot can match.
        return;
    }
}

// Tests each key on its own, so a match cannot run from one name form into another. The needle has
// to be folded already; an empty one is found in every contact that has a key.
bool NameIndex::holds(quint32 contact, QStringView foldedNeedle) const
{
    const std::u16string_view needle(foldedNeedle.utf16(), size_t(foldedNeedle.size()));
    Folded folded;
    bool found = false;
    forEachPieceKey(contact, [&](const KeyText& text) {
        if (found)
            return;
        fold(text, folded);
        found = std::u16string_view(folded.constData(), size_t(folded.size())).find(needle) !=
                std::u16string_view::npos;
    });
    return found;
}

NameIndex::Contacts NameIndex::findContaining(QStringView needle) const
{
    Folded folded;
    fold(KeyText{needle, {}, {}}, folded);
    const QStringView f(folded.constData(), folded.size());
    Contacts found;
    if (f.size() < 3) {
        if (f.size() == 1 || f.size() == 2) {
            const size_t bit = f.size() == 1 ? shortGramBit(f[0].unicode())
                                             : shortGramBit(f[0].unicode(), f[1].unicode());
            if (!(m_shortGrams[bit / 64] & (1ULL << (bit % 64))))
                return found;
        }
        // Too short for a three-unit piece, so every indexed contact is checked. The bitmap above
        // only spares this scan when the needle occurs nowhere.
        for (const quint32 c : m_indexed)
            if (holds(c, f))
                found.append(c);
        return found;
    }

    QVarLengthArray<quint32, 64> pieces;
    for (qsizetype i = 0; i + 2 < folded.size(); ++i)
        pieces.append(gramBucket(folded.constData() + i));
    // Repeated pieces, as in "aaaa", and pieces that share a bucket need only one list.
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
        // A contact that holds the needle is in the list of each of its pieces, so one empty list
        // rules out all.
        if (s.size() == 0)
            return found;
        lists.append(s);
    }
    std::sort(lists.begin(), lists.end(),
              [](const Span& a, const Span& b) { return a.size() < b.size(); });
    std::vector<quint32> candidates(lists[0].begin, lists[0].end);
    // Starting from the shortest list keeps the work small: lists of 5 and 900 go straight to the
    // final check, while 40 and 900 are intersected first. The lists are ascending, as
    // binary_search needs.
    for (qsizetype l = 1; l < lists.size() && candidates.size() > FewCandidates; ++l) {
        const Span s = lists[l];
        candidates.erase(
            std::remove_if(candidates.begin(), candidates.end(),
                           [&](quint32 c) { return !std::binary_search(s.begin, s.end, c); }),
            candidates.end());
    }
    // Sharing all buckets is not proof: pieces can collide or stand apart in the name. Only the
    // text comparison decides.
    for (const quint32 c : candidates)
        if (holds(c, f))
            found.append(c);
    return found;
}

} // namespace quelvor::mapi
