#pragma once

// Grid clearing, against any grid control that offers the eight properties below.

#include <QString>

namespace quelvor {

// The properties of a grid control the helpers use. Rows and columns count from 0; the
// first FixedRows() rows are fixed (header) rows.
class Gitter
{
public:
    // Values of FillStyle.
    static constexpr qint16 FillSingle = 0; // Text sets the current cell
    static constexpr qint16 FillRepeat = 1; // Text sets every cell of the selected range

    virtual ~Gitter() = default;

    virtual int FixedRows() const = 0;
    virtual int Cols() const = 0;
    virtual void setSelStartRow(int row) = 0;
    virtual void setSelEndRow(int row) = 0;
    virtual void setSelStartCol(int col) = 0;
    virtual void setSelEndCol(int col) = 0;
    virtual void setFillStyle(qint16 style) = 0;
    virtual void setText(const QString& text) = 0;
};

// Empties the row below the fixed rows across all columns, then leaves the grid filling
// single cells, with the selection ending at row 1, column 0.
void ErsteZeileLeeren(Gitter& gitter);

} // namespace quelvor
