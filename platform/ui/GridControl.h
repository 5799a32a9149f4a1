#pragma once

#include <QString>

namespace quelvor::ui {

// The properties of a grid control the helpers use. Rows and columns count from 0; the
// first FixedRows() rows are fixed (header) rows.
class GridControl
{
public:
    // Values of FillStyle.
    static constexpr qint16 FillSingle = 0; // Text sets the current cell
    static constexpr qint16 FillRepeat = 1; // Text sets every cell of the selected range

    virtual ~GridControl() = default;

    virtual int FixedRows() const = 0;
    virtual int Cols() const = 0;
    virtual void setSelStartRow(int row) = 0;
    virtual void setSelEndRow(int row) = 0;
    virtual void setSelStartCol(int col) = 0;
    virtual void setSelEndCol(int col) = 0;
    virtual void setFillStyle(qint16 style) = 0;
    virtual void setText(const QString& text) = 0;
};

} // namespace quelvor::ui
