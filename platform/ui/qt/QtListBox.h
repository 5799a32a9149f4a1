#pragma once

#include "platform/ui/ListBox.h"

#include <QTimer>

class QListWidget;

namespace quelvor::ui::qt {

// The status list's box. The newest line is kept in view. On a screen repaintNow() lays the
// list out and paints the whole window into the window system at once, so a line shows
// while the thread stays busy; without one (offscreen) nobody sees the pixels, and the list
// is only brought up to date once the event loop runs again.
class QtListBox : public ListBox
{
public:
    enum class Painting
    {
        AtOnce,
        Deferred,
    };

    // What an entry shows at most; the whole text stays in its Qt::UserRole data. Laying
    // out a line of megabytes would take seconds and gigabytes for pixels far off the list.
    static constexpr qsizetype ShownCharacters = 1000;

    explicit QtListBox(QListWidget* list, Painting painting = Painting::AtOnce);
    int count() const override;
    void removeAt(int index) override;
    void append(const QString& text) override;
    void repaintNow() override;

private:
    QListWidget* m_list;
    Painting m_painting;
    QTimer m_scroll; // deferred: the next visit of the event loop
};

} // namespace quelvor::ui::qt
