/*
 * Resolves one recipient entry in stages: text that parses as a mailbox is returned at once,
 * anything else is checked and then looked up as a name through the Directory the resolver owns.
 * Matches are reduced to distinct addresses; if more than one is left, the chooser decides, or
 * without one the call fails. Failures leave as exceptions, so a returned mailbox is either parsed
 * from the entry or a match flagged valid.
 */
#include "platform/mailsystem/addressbook/NameResolver.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/addressbook/BookDirectory.h"
#include "platform/mailsystem/addressbook/RecipientChooser.h"
#include "platform/mailsystem/message/AddressSyntax.h"

#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::addressbook {

namespace {

QString describe(const message::Mailbox& m)
{
    return m.name.isEmpty() ? m.address : m.name + u" <"_s + m.address + u'>';
}

// The mailbox a match gives, once mailboxOf has said whether its address is usable.
message::Mailbox usable(const message::Mailbox& m, bool valid)
{
    if (!valid)
        throw mailError(err::MapiInvalidRecips, u"Adresse von "_s + m.name +
                                                    u" im Adressbuch ungültig: "_s +
                                                    escapeControls(m.address));
    return m;
}

} // namespace

NameResolver::NameResolver(const AddressBook& book)
    : m_directory(std::make_unique<BookDirectory>(book))
{
}

NameResolver::NameResolver(std::unique_ptr<Directory> directory) : m_directory(std::move(directory))
{
}

message::Mailbox NameResolver::resolve(const QString& entry, RecipientChooser* chooser) const
{
    const QString text = trimSpaces(entry);
    try {
        return resolveTrimmed(text, chooser);
    } catch (Error& error) {
        // Caught by reference and rethrown with a bare throw, so the caller gets this same error
        // object with the trimmed entry added.
        error.setEntry(text);
        throw;
    }
}

message::Mailbox NameResolver::resolveTrimmed(const QString& text, RecipientChooser* chooser) const
{
    if (auto box = message::parseMailbox(text))
        return *box;
    if (text.isEmpty())
        throw mailError(err::MapiInvalidRecips, u"leerer Empfänger"_s);
    // Characters from 0x20 to 0x7E cannot be controls, so a plain ASCII name skips the second
    // scan.
    const bool printableAscii = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F;
    });
    if (!printableAscii && std::any_of(text.cbegin(), text.cend(), isControlOrBreak))
        throw mailError(err::MapiInvalidRecips,
                        u"Steuerzeichen im Empfänger \""_s + escapeControls(text) + u'"');

    // Composed form lets "u" plus a combining diaeresis find a stored "ü"; messages and the
    // chooser still get the text as entered.
    const QList<Match> matches = m_directory->find(text.normalized(QString::NormalizationForm_C));
    if (!matches.isEmpty())
        return pick(text, matches, chooser);
    if (!m_directory->isSet())
        throw mailError(err::MapiUnknownRecipient, text + u" (kein Adressbuch eingestellt)"_s);
    throw mailError(err::MapiUnknownRecipient, text);
}

message::Mailbox NameResolver::pick(const QString& text, const QList<Match>& matches,
                                    RecipientChooser* chooser) const
{
    if (matches.size() == 1)
        return usable(matches.first().mailbox, matches.first().valid);
    // The same mailbox from two cards (or two files) is one match.
    QList<message::Mailbox> found;
    // Runs parallel to found: both are appended together, so one index serves both.
    QList<bool> valid;
    QSet<QString> seen; // folded addresses, once the list is too long to compare in turn
    constexpr qsizetype CompareInTurn = 16;
    for (const Match& match : matches) {
        const bool ok = match.valid;
        const message::Mailbox& m = match.mailbox;
        if (found.size() < CompareInTurn) {
            const bool known =
                std::any_of(found.begin(), found.end(), [&](const message::Mailbox& f) {
                    return f.address.compare(m.address, Qt::CaseInsensitive) == 0;
                });
            if (known)
                continue;
        } else {
            // Runs once, when 16 distinct addresses are held: the set takes those over, and from
            // then on each new address enters both set and list. Without this, a repeat of an
            // early address would pass as new.
            if (seen.isEmpty())
                for (const message::Mailbox& f : std::as_const(found))
                    seen.insert(f.address.toCaseFolded());
            const QString folded = m.address.toCaseFolded();
            if (seen.contains(folded))
                continue;
            seen.insert(folded);
        }
        found.append(m);
        valid.append(ok);
    }
    if (found.size() == 1)
        return usable(found.first(), valid.first());
    // Tested only after duplicates are dropped, so two cards with one address raise no ambiguity.
    if (!chooser) {
        QStringList names;
        for (const message::Mailbox& m : std::as_const(found))
            names.append(describe(m));
        throw mailError(err::MapiAmbiguousRecipient, text + u" ("_s + names.join(u", "_s) + u')');
    }
    const std::optional<qsizetype> picked = chooser->chooseRecipient(text, found);
    if (!picked)
        throw mailError(err::MapiUserAbort);
    // The index comes from the chooser's implementation, so it is checked before at() uses it.
    if (*picked < 0 || *picked >= found.size())
        throw mailError(err::MapiFailure, u"ungültige Auswahl für "_s + text);
    // Validity counts only for the picked mailbox; an unusable candidate beside it does not stop
    // the resolution.
    return usable(found.at(*picked), valid.at(*picked));
}

} // namespace quelvor::mailsystem::addressbook
