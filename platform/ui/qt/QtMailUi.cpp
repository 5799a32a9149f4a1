/*
 * Runs the mail dialogs modally on the stack and returns once they close. Both methods share
 * m_sendDialog, which lets a recipient choice opened during a submit find its parent.
 */
#include "platform/ui/qt/QtMailUi.h"

#include "platform/ui/qt/RecipientChoiceDialog.h"
#include "platform/ui/qt/SendDialog.h"

namespace quelvor::ui::qt {

void QtMailUi::editAndSend(mailsystem::message::Draft& draft,
                           const std::function<void(mailsystem::message::Draft&)>& submit)
{
    SendDialog dialog(draft, submit, m_parent);
    // Kept so that a nested call restores the enclosing dialog, also when run() throws.
    const QPointer<QWidget> outer = m_sendDialog;
    m_sendDialog = &dialog;
    try {
        dialog.run();
    } catch (...) {
        m_sendDialog = outer;
        throw;
    }
    m_sendDialog = outer;
}

std::optional<qsizetype>
QtMailUi::chooseRecipient(const QString& entry,
                          const QList<mailsystem::message::Mailbox>& candidates)
{
    RecipientChoiceDialog dialog(entry, candidates, m_sendDialog ? m_sendDialog : m_parent);
    return dialog.choose();
}

} // namespace quelvor::ui::qt
