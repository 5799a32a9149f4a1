#include "platform/ui/qt/QtListBox.h"

#include "core/Text.h"

#include <QListWidget>

namespace quelvor::ui::qt {

QtListBox::QtListBox(QListWidget* list, Painting painting) : m_list(list), m_painting(painting)
{
    m_scroll.setSingleShot(true);
    m_scroll.setInterval(0);
    QObject::connect(&m_scroll, &QTimer::timeout, m_list, &QListWidget::scrollToBottom);
}

int QtListBox::count() const
{
    return m_list->count();
}

void QtListBox::removeAt(int index)
{
    delete m_list->takeItem(index);
}

void QtListBox::append(const QString& text)
{
    if (text.size() <= ShownCharacters) {
        m_list->addItem(text);
        return;
    }
    auto* item = new QListWidgetItem(elided(text, ShownCharacters));
    item->setData(Qt::UserRole, text);
    m_list->addItem(item);
}

void QtListBox::repaintNow()
{
    if (m_painting == Painting::AtOnce) {
        // The list lays its items out only from the event loop, which a run never reaches:
        // without this the repaint would draw an empty list.
        m_list->doItemsLayout();
        m_list->scrollToBottom();
        // The whole window: what a closed dialog left behind is mended with the next line.
        m_list->window()->repaint();
        return;
    }
    // Laying the list out costs more than the rest of a line; once per visit of the event
    // loop is enough when nobody sees it.
    if (!m_scroll.isActive())
        m_scroll.start();
}

} // namespace quelvor::ui::qt
