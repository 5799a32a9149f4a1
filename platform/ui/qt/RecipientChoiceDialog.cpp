/*
 * Builds a modal dialog listing the candidate mailboxes, sized to its contents and then limited to
 * the screen, and returns the index of the chosen row. The rows are added in the order of the
 * candidates and are not sorted, so a row number is also an index into the caller's list. OK is
 * enabled only while there is a current row, and choose() checks this again after the dialog
 * closes.
 */
#include "platform/ui/qt/RecipientChoiceDialog.h"

#include "platform/ui/qt/ScreenFit.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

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
    : QDialog(parent), m_list(new QTreeWidget(this)), m_ok(new QPushButton(u"OK"_s, this))
{
    setWindowTitle(u"Empfänger auswählen"_s);
    setModal(true);

    auto* label =
        new QLabel(u"Mehrere Einträge passen zu \u201E%1\u201C. &Empfänger:"_s.arg(entry), this);
    // As plain text, an entry such as "Name <address>" is shown literally instead of being read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setBuddy(m_list);

    m_list->setObjectName(u"candidateList"_s);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({u"Name"_s, u"Adresse"_s});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setTextElideMode(Qt::ElideMiddle);
    for (const mailsystem::message::Mailbox& mailbox : candidates)
        m_list->addTopLevelItem(new QTreeWidgetItem({mailbox.name, mailbox.address}));
    // Preselecting the first row lets Enter accept at once; with no candidates there is no current
    // row and OK stays disabled.
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));

    // Both columns as wide as their longest text, and the list as wide as both: what tells
    // two contacts apart is seen whole. The screen bounds it (fitSizeOnScreen below).
    for (int column = 0; column < 2; ++column)
        m_list->resizeColumnToContents(column);
    m_list->header()->setStretchLastSection(true);
    // Room for the frame on both sides and for a vertical scroll bar, so that a long list does not
    // cover the second column. With columns of 120 and 200, a frame of 1 and a bar of 16 this
    // gives 338.
    const int listWidth = m_list->columnWidth(0) + m_list->columnWidth(1) +
                          2 * m_list->frameWidth() +
                          m_list->verticalScrollBar()->sizeHint().width();

    auto* cancel = new QPushButton(u"Abbrechen"_s, this);
    m_ok->setObjectName(u"okButton"_s);
    cancel->setObjectName(u"cancelButton"_s);
    m_ok->setDefault(true);
    // Set by hand, since the first row became current before the signal below was connected.
    m_ok->setEnabled(currentIndex() >= 0);
    cancel->setAutoDefault(false);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::currentItemChanged, this,
            [this] { m_ok->setEnabled(currentIndex() >= 0); });
    // Activating a row, by double click or Enter depending on the platform, accepts it like OK.
    connect(m_list, &QTreeWidget::itemActivated, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    m_list->setFocus(Qt::OtherFocusReason);

    const QMargins margins = layout->contentsMargins();
    // The wider of the layout's own wish and the list with its margins: for a list of 338 and
    // margins of 9 each side, at least 356.
    resize(std::max(sizeHint().width(), listWidth + margins.left() + margins.right()),
           sizeHint().height());
    // A list wider than the screen gives way: the dialog keeps its buttons on it.
    fitSizeOnScreen(this);
}

int RecipientChoiceDialog::currentIndex() const
{
    // No current item gives -1, which both the OK button and choose() treat as no choice.
    QTreeWidgetItem* item = m_list->currentItem();
    return item ? m_list->indexOfTopLevelItem(item) : -1;
}

std::optional<qsizetype> RecipientChoiceDialog::choose()
{
    if (exec() != QDialog::Accepted || currentIndex() < 0)
        return std::nullopt;
    return currentIndex();
}

} // namespace quelvor::ui::qt
