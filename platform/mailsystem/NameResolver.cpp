/*
 * Turns what a user typed as a recipient into a mailbox. Input that parses as a mailbox is taken
 * as it is; anything else is compared with the name keys that the constructor prepared for each
 * contact with an e-mail. Comparison goes from exact spelling over ignoring case to containment,
 * and the first level with a match decides. Several matches go to the chooser or, without one,
 * raise an error, and an address from the book is validated before it is returned.
 */
#include "platform/mailsystem/NameResolver.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/AddressSyntax.h"
#include "platform/mailsystem/MailUi.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace quelvor::mapi {

namespace {

// A book value in NFC with its control characters (an escaped \n in a vCard) as single blanks.
QString flattened(const QString& text)
{
    // Only runs of controls shrink to one blank; ordinary blanks next to them stay. Trimming
    // follows so that controls at the ends vanish too.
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

QString describe(const Mailbox& m)
{
    return m.name.isEmpty() ? m.address : m.name + u" <"_s + m.address + u'>';
}

// Applied only to the mailbox finally taken, so a broken address on another match does not stop
// the user from choosing a good one.
Mailbox checked(const Mailbox& m)
{
    if (!isValidAddrSpec(m.address))
        throw mailError(err::MapiInvalidRecips, u"Adresse von "_s + m.name +
                                                    u" im Adressbuch ungültig: "_s +
                                                    escapeControls(m.address));
    return m;
}

} // namespace

NameResolver::NameResolver(const AddressBook& book)
{
    for (const AddressBook::Contact& c : book.contacts()) {
        if (c.emails.isEmpty())
            continue;
        // The preferred address that is usable; a book with only broken ones still matches
        // the name, so the user learns which address is wrong.
        QString address = c.emails.first();
        for (const QString& e : c.emails) {
            if (isValidAddrSpec(e)) {
                address = e;
                break;
            }
        }
        const QString family = flattened(c.family);
        const QString given = flattened(c.given);
        QStringList keys{flattened(c.fullName)};
        for (const QString& nick : c.nicknames)
            keys.append(flattened(nick));
        // With family "Berg" and given "Anna" the keys are "Anna Berg", "Berg Anna" and "Berg,
        // Anna". A given name alone is no key and is found only as part of a longer one.
        if (!family.isEmpty() && !given.isEmpty()) {
            keys.append(given + u' ' + family);
            keys.append(family + u' ' + given);
            keys.append(family + u", "_s + given);
        }
        keys.append(family);
        // A missing full or family name leaves an empty string here, which is no name to match.
        keys.removeAll(QString());
        keys.removeDuplicates();
        m_candidates.append({Mailbox{flattened(c.fullName), address}, keys});
    }
}

// Catches by reference and rethrows the same object, so the caller sees the original error with
// the trimmed entry added.
Mailbox NameResolver::resolve(const QString& entry, MailUi* chooser) const
{
    const QString text = trimSpaces(entry);
    try {
        return resolveTrimmed(text, chooser);
    } catch (Error& error) {
        error.setEntry(text);
        throw;
    }
}

Mailbox NameResolver::resolveTrimmed(const QString& text, MailUi* chooser) const
{
    // Parsing comes first, so a complete address never depends on the book.
    if (auto box = parseMailbox(text))
        return *box;
    if (text.isEmpty())
        throw mailError(err::MapiInvalidRecips, u"leerer Empfänger"_s);
    for (const QChar c : text)
        if (isControlOrBreak(c))
            throw mailError(err::MapiInvalidRecips,
                            u"Steuerzeichen im Empfänger \""_s + escapeControls(text) + u'"');

    // The keys are in NFC, so a typed "e" with a combining accent has to be composed before it can
    // equal "é".
    const QString needle = text.normalized(QString::NormalizationForm_C);
    const std::function<bool(const QString&)> levels[] = {
        [&](const QString& key) { return key == needle; },
        [&](const QString& key) { return key.compare(needle, Qt::CaseInsensitive) == 0; },
        [&](const QString& key) { return key.contains(needle, Qt::CaseInsensitive); },
    };
    // A level without a match falls through to the next. If "Berg" is one contact's whole key,
    // "Bergmann" is never considered, since containment comes last.
    for (const auto& matches : levels) {
        QList<Mailbox> found;
        for (const Candidate& c : m_candidates) {
            if (std::none_of(c.keys.begin(), c.keys.end(), matches))
                continue;
            // The same mailbox from two cards (or two files) is one match.
            const bool known = std::any_of(found.begin(), found.end(), [&](const Mailbox& m) {
                // The first card in book order supplies the display name.
                return m.address.compare(c.mailbox.address, Qt::CaseInsensitive) == 0;
            });
            if (!known)
                found.append(c.mailbox);
        }
        if (found.size() == 1)
            return checked(found.first());
        if (found.isEmpty())
            continue;
        if (!chooser) {
            QStringList names;
            for (const Mailbox& m : std::as_const(found))
                names.append(describe(m));
            throw mailError(err::MapiAmbiguousRecipient,
                            text + u" ("_s + names.join(u", "_s) + u')');
        }
        const std::optional<qsizetype> picked = chooser->chooseRecipient(text, found);
        // No choice counts as an abort by the user, while an index outside the list is a failure
        // and has to be caught before at() uses it.
        if (!picked)
            throw mailError(err::MapiUserAbort);
        if (*picked < 0 || *picked >= found.size())
            throw mailError(err::MapiFailure, u"ungültige Auswahl für "_s + text);
        return checked(found.at(*picked));
    }
    throw mailError(err::MapiUnknownRecipient, text);
}

} // namespace quelvor::mapi
