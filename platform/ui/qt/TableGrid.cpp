/*
 * Keeps a selected range of its own in four row and column numbers and mirrors it onto a
 * QTableWidget. The setters store their number as given and redraw; range() orders and clamps the
 * numbers when they are used, so start and end can be set one after the other in any order.
 * Writing text goes through setTextMatrix(), which creates missing cells and gives new ones in
 * fixed rows their look.
 */
#include "platform/ui/qt/TableGrid.h"

#include "core/Error.h"

#include <QTableWidget>
#include <algorithm>

namespace quelvor::ui::qt {

TableGrid::TableGrid(QTableWidget& table, int fixedRows) : m_table(table)
{
    // A grid control selects one rectangle.
    m_table.setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Comes before the selection is set, which starts at the first row below the fixed ones: row 1
    // with one fixed row.
    setFixedRows(fixedRows);
    m_selStartRow = m_selEndRow = m_fixedRows;
    showSelection();
}

void TableGrid::setFixedRows(int rows)
{
    const int before = m_fixedRows;
    m_fixedRows = std::max(rows, 0);
    // Runs to the larger of both counts, so rows that stop being fixed get their normal look back:
    // going from 3 to 1 restyles rows 0 to 2.
    for (int r = 0; r < std::max(before, m_fixedRows) && r < Rows(); ++r)
        showFixed(r);
}

int TableGrid::Cols() const
{
    return m_table.columnCount();
}

int TableGrid::Rows() const
{
    return m_table.rowCount();
}

void TableGrid::setSelStartRow(int row)
{
    m_selStartRow = row;
    showSelection();
}

void TableGrid::setSelEndRow(int row)
{
    m_selEndRow = row;
    showSelection();
}

void TableGrid::setSelStartCol(int col)
{
    m_selStartCol = col;
    showSelection();
}

void TableGrid::setSelEndCol(int col)
{
    m_selEndCol = col;
    showSelection();
}

void TableGrid::setFillStyle(qint16 style)
{
    if (style != FillSingle && style != FillRepeat)
        throw programError(err::InvalidCall);
    m_fillStyle = style;
}

QString TableGrid::Text() const
{
    return TextMatrix(m_selStartRow, m_selStartCol);
}

void TableGrid::setText(const QString& text)
{
    if (m_fillStyle == FillSingle) {
        setTextMatrix(m_selStartRow, m_selStartCol, text);
        return;
    }
    // A range from (3, 1) to (1, 2) fills rows 1 to 3 in columns 1 and 2, six cells. An empty
    // range fills none.
    const Range b = range();
    for (int r = b.from; r <= b.until; ++r)
        for (int c = b.left; c <= b.right; ++c)
            setTextMatrix(r, c, text);
}

QString TableGrid::TextMatrix(int row, int col) const
{
    if (!hasCell(row, col))
        return {};
    const QTableWidgetItem* cell = m_table.item(row, col);
    // A cell that was never filled has no item and reads as empty.
    return cell ? cell->text() : QString();
}

void TableGrid::setTextMatrix(int row, int col, const QString& text)
{
    if (!hasCell(row, col))
        return;
    if (QTableWidgetItem* cell = m_table.item(row, col)) {
        cell->setText(text);
        return;
    }
    // The table takes ownership of the item. A new item has the default look and flags, hence the
    // showFixed() after it.
    m_table.setItem(row, col, new QTableWidgetItem(text));
    if (row < m_fixedRows)
        showFixed(row);
}

// The selected range inside the table, whichever way it was drawn.
TableGrid::Range TableGrid::range() const
{
    // With 4 rows, start 5 and end 2 give rows 2 to 3. In a table without rows, until is -1 and
    // lies before from, which callers treat as empty.
    return {std::max(std::min(m_selStartRow, m_selEndRow), 0),
            std::min(std::max(m_selStartRow, m_selEndRow), Rows() - 1),
            std::max(std::min(m_selStartCol, m_selEndCol), 0),
            std::min(std::max(m_selStartCol, m_selEndCol), Cols() - 1)};
}

bool TableGrid::hasCell(int row, int col) const
{
    return row >= 0 && row < Rows() && col >= 0 && col < Cols();
}

void TableGrid::showFixed(int row)
{
    const bool fixed = row < m_fixedRows;
    for (int c = 0; c < Cols(); ++c) {
        QTableWidgetItem* cell = m_table.item(row, c);
        // Flags, background and font belong to the item, so an empty cell needs one too.
        if (!cell) {
            cell = new QTableWidgetItem;
            m_table.setItem(row, c, cell);
        }
        const Qt::ItemFlags normal = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
        cell->setFlags(fixed ? Qt::ItemIsEnabled : normal);
        cell->setBackground(fixed ? m_table.palette().button() : QBrush());
        QFont font = cell->font();
        font.setBold(fixed);
        cell->setFont(font);
    }
}

void TableGrid::showSelection()
{
    m_table.clearSelection();
    // NoUpdate moves the current cell without touching the selection, which is set as a whole
    // below.
    if (hasCell(m_selStartRow, m_selStartCol))
        m_table.setCurrentCell(m_selStartRow, m_selStartCol, QItemSelectionModel::NoUpdate);
    const Range b = range();
    if (b.from <= b.until && b.left <= b.right)
        m_table.setRangeSelected(QTableWidgetSelectionRange(b.from, b.left, b.until, b.right),
                                 true);
}

} // namespace quelvor::ui::qt
