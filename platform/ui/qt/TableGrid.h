#pragma once

#include "platform/ui/GridControl.h"

class QTableWidget;

namespace quelvor::ui::qt {

// A Qt table seen as a grid control. The table's first FixedRows() rows are the fixed
// rows: drawn like headers, neither selectable nor editable. The selected range runs
// between its start and end in either direction and is shown on the table; a selection the
// user makes with the mouse does not change it. The current cell is the start of the
// range. Text outside the table's rows and columns is dropped, so a grid without a row
// below its fixed rows stays as it is. There are no fixed columns.
class TableGrid : public GridControl
{
public:
    explicit TableGrid(QTableWidget& table, int fixedRows = 1);

    int FixedRows() const override { return m_fixedRows; }
    void setFixedRows(int rows);
    int Cols() const override;
    int Rows() const;

    int SelStartRow() const { return m_selStartRow; }
    int SelEndRow() const { return m_selEndRow; }
    int SelStartCol() const { return m_selStartCol; }
    int SelEndCol() const { return m_selEndCol; }
    void setSelStartRow(int row) override;
    void setSelEndRow(int row) override;
    void setSelStartCol(int col) override;
    void setSelEndCol(int col) override;

    qint16 FillStyle() const { return m_fillStyle; }
    // Raises 5 for a style other than FillSingle and FillRepeat.
    void setFillStyle(qint16 style) override;

    // The current cell's text; empty when it lies outside the table.
    QString Text() const;
    void setText(const QString& text) override;

    // Any cell, for filling the grid and reading it back.
    QString TextMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString& text);

private:
    struct Range
    {
        int from, until, left, right;
    };
    Range range() const;
    bool hasCell(int row, int col) const;
    void showFixed(int row);
    void showSelection();

    QTableWidget& m_table;
    int m_fixedRows = 0;
    int m_selStartRow = 0;
    int m_selEndRow = 0;
    int m_selStartCol = 0;
    int m_selEndCol = 0;
    qint16 m_fillStyle = FillSingle;
};

} // namespace quelvor::ui::qt
