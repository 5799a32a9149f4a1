#pragma once

#include "platform/mailsystem/message/MailTypes.h"

#include <QDialog>
#include <optional>

class QTreeWidget;
class QPushButton;

namespace quelvor::ui::qt {

// Lets the user pick one mailbox for an ambiguous entry: name and address in two columns,
// each as wide as its longest text, as far as the screen allows.
class RecipientChoiceDialog : public QDialog
{
    Q_OBJECT

public:
    RecipientChoiceDialog(const QString& entry,
                          const QList<mailsystem::message::Mailbox>& candidates,
                          QWidget* parent = nullptr);

    // Shows the dialog modally: the index of the chosen mailbox, nullopt when cancelled.
    std::optional<qsizetype> choose();

private:
    int currentIndex() const;

    QTreeWidget* m_list;
    QPushButton* m_ok;
};

// "Name <address>", or the bare address for a mailbox without a name.
QString mailboxText(const mailsystem::message::Mailbox& mailbox);

} // namespace quelvor::ui::qt
