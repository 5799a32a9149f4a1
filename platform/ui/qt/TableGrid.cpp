#include "platform/ui/qt/TableGrid.h"

#include "core/Error.h"

#include <QTableWidget>
#include <algorithm>

namespace quelvor::ui::qt {

TableGrid::TableGrid(QTableWidget& table, int fixedRows) : m_table(table)
{
    // A grid control selects one rectangle.
    m_table.setSelectionMode(QAbstractItemView::ContiguousSelection);
    setFixedRows(fixedRows);
    m_selStartRow = m_selEndRow = m_fixedRows;
    zeigeAuswahl();
}

void TableGrid::setFixedRows(int rows)
{
    const int vorher = m_fixedRows;
    m_fixedRows = std::max(rows, 0);
    for (int r = 0; r < std::max(vorher, m_fixedRows) && r < Rows(); ++r)
        zeigeFest(r);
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
    zeigeAuswahl();
}

void TableGrid::setSelEndRow(int row)
{
    m_selEndRow = row;
    zeigeAuswahl();
}

void TableGrid::setSelStartCol(int col)
{
    m_selStartCol = col;
    zeigeAuswahl();
}

void TableGrid::setSelEndCol(int col)
{
    m_selEndCol = col;
    zeigeAuswahl();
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
    const Bereich b = bereich();
    for (int r = b.von; r <= b.bis; ++r)
        for (int c = b.links; c <= b.rechts; ++c)
            setTextMatrix(r, c, text);
}

QString TableGrid::TextMatrix(int row, int col) const
{
    if (!gibtZelle(row, col))
        return {};
    const QTableWidgetItem* zelle = m_table.item(row, col);
    return zelle ? zelle->text() : QString();
}

void TableGrid::setTextMatrix(int row, int col, const QString& text)
{
    if (!gibtZelle(row, col))
        return;
    if (QTableWidgetItem* zelle = m_table.item(row, col)) {
        zelle->setText(text);
        return;
    }
    m_table.setItem(row, col, new QTableWidgetItem(text));
    if (row < m_fixedRows)
        zeigeFest(row);
}

// The selected range inside the table, whichever way it was drawn.
TableGrid::Bereich TableGrid::bereich() const
{
    return {std::max(std::min(m_selStartRow, m_selEndRow), 0),
            std::min(std::max(m_selStartRow, m_selEndRow), Rows() - 1),
            std::max(std::min(m_selStartCol, m_selEndCol), 0),
            std::min(std::max(m_selStartCol, m_selEndCol), Cols() - 1)};
}

bool TableGrid::gibtZelle(int row, int col) const
{
    return row >= 0 && row < Rows() && col >= 0 && col < Cols();
}

void TableGrid::zeigeFest(int row)
{
    const bool fest = row < m_fixedRows;
    for (int c = 0; c < Cols(); ++c) {
        QTableWidgetItem* zelle = m_table.item(row, c);
        if (!zelle) {
            zelle = new QTableWidgetItem;
            m_table.setItem(row, c, zelle);
        }
        const Qt::ItemFlags normal = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
        zelle->setFlags(fest ? Qt::ItemIsEnabled : normal);
        zelle->setBackground(fest ? m_table.palette().button() : QBrush());
        QFont schrift = zelle->font();
        schrift.setBold(fest);
        zelle->setFont(schrift);
    }
}

void TableGrid::zeigeAuswahl()
{
    m_table.clearSelection();
    if (gibtZelle(m_selStartRow, m_selStartCol))
        m_table.setCurrentCell(m_selStartRow, m_selStartCol, QItemSelectionModel::NoUpdate);
    const Bereich b = bereich();
    if (b.von <= b.bis && b.links <= b.rechts)
        m_table.setRangeSelected(QTableWidgetSelectionRange(b.von, b.links, b.bis, b.rechts), true);
}

} // namespace quelvor::ui::qt
