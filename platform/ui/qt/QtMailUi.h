#pragma once

#include "platform/mailsystem/MailUi.h"

#include <QPointer>
#include <QWidget>

namespace quelvor::ui::qt {

// The mail system's dialogs on screen, modal over the given window. A choice asked for while
// the send dialog is open stacks on top of that dialog.
class QtMailUi : public mailsystem::MailUi
{
public:
    explicit QtMailUi(QWidget* parent) : m_parent(parent) {}

    void editAndSend(mailsystem::message::Draft& draft,
                     const std::function<void(mailsystem::message::Draft&)>& submit) override;
    std::optional<qsizetype>
    chooseRecipient(const QString& entry,
                    const QList<mailsystem::message::Mailbox>& candidates) override;

private:
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_sendDialog;
};

} // namespace quelvor::ui::qt
