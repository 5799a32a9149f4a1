#include "platform/ui/qt/RecipientChoiceDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quelvor::ui::qt {

QString mailboxText(const mailsystem::message::Mailbox& mailbox)
{
    if (mailbox.name.isEmpty())
        return mailbox.address;
    return mailbox.name + u" <"_s + mailbox.address + u'>';
}

RecipientChoiceDialog::RecipientChoiceDialog(const QString& entry,
                                             const QList<mailsystem::message::Mailbox>& candidates,
                                             QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this)), m_ok(new QPushButton(u"OK"_s, this))
{
    setWindowTitle(u"Empfänger auswählen"_s);
    setModal(true);

    auto* label =
        new QLabel(u"Mehrere Einträge passen zu \u201E%1\u201C. &Empfänger:"_s.arg(entry), this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setBuddy(m_list);

    m_list->setObjectName(u"candidateList"_s);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const mailsystem::message::Mailbox& mailbox : candidates)
        m_list->addItem(mailboxText(mailbox));
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);

    auto* cancel = new QPushButton(u"Abbrechen"_s, this);
    m_ok->setObjectName(u"okButton"_s);
    cancel->setObjectName(u"cancelButton"_s);
    m_ok->setDefault(true);
    m_ok->setEnabled(m_list->currentRow() >= 0);
    cancel->setAutoDefault(false);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_ok->setEnabled(row >= 0); });
    connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    m_list->setFocus(Qt::OtherFocusReason);
}

std::optional<qsizetype> RecipientChoiceDialog::choose()
{
    if (exec() != QDialog::Accepted || m_list->currentRow() < 0)
        return std::nullopt;
    return m_list->currentRow();
}

} // namespace quelvor::ui::qt
