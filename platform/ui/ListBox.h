#pragma once

#include <QString>

namespace quelvor::ui {

// A list box as the status list needs it.
class ListBox
{
public:
    virtual ~ListBox() = default;
    virtual int count() const = 0;
    virtual void removeAt(int index) = 0;
    virtual void append(const QString& text) = 0;
    // Repaints at once, also while the window's thread stays busy.
    virtual void repaintNow() = 0;
};

} // namespace quelvor::ui
