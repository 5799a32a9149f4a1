#pragma once

#include "platform/mailsystem/MailUi.h"

#include <QPointer>
#include <QWidget>

namespace quelvor::ui {

// The mail system's dialogs on screen, modal over the given window. A choice asked for while
// the send dialog is open stacks on top of that dialog.
class QtMailUi : public mapi::MailUi
{
public:
    explicit QtMailUi(QWidget* parent) : m_parent(parent) {}

    void editAndSend(mapi::Draft& draft, const std::function<void(mapi::Draft&)>& submit) override;
    std::optional<qsizetype> chooseRecipient(const QString& entry,
                                             const QList<mapi::Mailbox>& candidates) override;

private:
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_sendDialog;
};

} // namespace quelvor::ui
