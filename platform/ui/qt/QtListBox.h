#pragma once

#include "platform/ui/ListBox.h"

class QListWidget;

namespace quelvor::ui {

class QtListBox : public ListBox
{
public:
    explicit QtListBox(QListWidget* list) : m_list(list) {}
    int count() const override;
    void removeAt(int index) override;
    void append(const QString& text) override;
    void repaintNow() override;

private:
    QListWidget* m_list;
};

} // namespace quelvor::ui
