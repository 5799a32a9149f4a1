#pragma once

// A screen for the mail system that plays a script: each showing of the send dialog in turn
// either hands the draft on unchanged or is cancelled by the user; past the end of the
// script, every further one does what otherwise says. Every choice of recipient gets the
// same answer. What was shown and asked is kept.

#include "core/Error.h"
#include "platform/mailsystem/MailUi.h"

#include <QList>

namespace quelvor::test {

class ScriptedMailUi : public mailsystem::MailUi
{
public:
    enum Answer
    {
        Send,
        Cancel
    };

    explicit ScriptedMailUi(Answer otherwise = Send, QList<Answer> script = {})
        : otherwise(otherwise), script(std::move(script))
    {
    }

    void editAndSend(mailsystem::message::Draft& draft,
                     const std::function<void(mailsystem::message::Draft&)>& submit) override
    {
        const qsizetype showing = shown.size();
        shown.append(draft);
        if ((showing < script.size() ? script[showing] : otherwise) == Cancel)
            throw mailError(err::MapiUserAbort);
        submit(draft);
    }
    std::optional<qsizetype>
    chooseRecipient(const QString& entry,
                    const QList<mailsystem::message::Mailbox>& candidates) override
    {
        asked.append({entry, candidates});
        return choice;
    }

    struct Asked
    {
        QString entry;
        QList<mailsystem::message::Mailbox> candidates;
    };

    Answer otherwise;
    QList<Answer> script;
    std::optional<qsizetype> choice; // none: the user cancels the choice
    QList<mailsystem::message::Draft> shown;
    QList<Asked> asked;
};

} // namespace quelvor::test
