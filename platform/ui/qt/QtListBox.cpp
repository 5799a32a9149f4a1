#include "platform/ui/qt/QtListBox.h"

#include <QListWidget>

namespace quelvor::ui {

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
    m_list->addItem(text);
}

void QtListBox::repaintNow()
{
    m_list->viewport()->repaint();
}

} // namespace quelvor::ui
