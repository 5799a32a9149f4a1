/*
 * Drives TableGrid, which lays a selection, a fill style and text access over a QTableWidget, and
 * checks the cells on the widget itself as well as through the grid. fuellen writes a cell's own
 * coordinates into it, so a cell changed by mistake stands out. setText acts on the selection and
 * fill style in force at that moment, so the tests set those first. ErsteZeileLeeren is checked
 * for the cells it empties and for the grid state it leaves behind.
 */
#include "core/Error.h"
#include "platform/ui/qt/TableGrid.h"
#include "support/ErrorOf.h"
#include "util/Gitter.h"

#include <QTableWidget>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace quelvor::ui;
using namespace Qt::StringLiterals;

namespace {

QString cell(int r, int c)
{
    return u"%1,%2"_s.arg(r).arg(c);
}

// A table of rows x cols cells, each holding "row,col".
class TableGridTest : public ::testing::Test
{
protected:
    // The items are in place before the grid is built, so the fixed rows have their flags as soon
    // as this returns. The table owns the items.
    void fuellen(int rows, int cols, int fixedRows)
    {
        m_table.setRowCount(rows);
        m_table.setColumnCount(cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                m_table.setItem(r, c, new QTableWidgetItem(cell(r, c)));
        m_grid = std::make_unique<ui::qt::TableGrid>(m_table, fixedRows);
    }

    // Declared before the grid, so that it is destroyed after the grid built on it.
    QTableWidget m_table;
    std::unique_ptr<ui::qt::TableGrid> m_grid;
};

class ErsteZeileLeerenTest : public TableGridTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ErsteZeileLeerenTest, EmptiesExactlyTheRowBelowTheFixedRows)
{
    const int fixed = GetParam();
    fuellen(5, 4, fixed);
    ErsteZeileLeeren(*m_grid);

    ASSERT_EQ(m_table.rowCount(), 5);
    ASSERT_EQ(m_table.columnCount(), 4);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m_table.item(r, c)->text(), r == fixed ? QString() : cell(r, c))
                << "row " << r << ", column " << c;

    EXPECT_EQ(m_grid->FillStyle(), Gitter::FillSingle);
    EXPECT_EQ(m_grid->SelStartRow(), fixed);
    // The end row is 1 whatever the number of fixed rows: with two of them the selection starts at
    // row 2 and ends at row 1.
    EXPECT_EQ(m_grid->SelEndRow(), 1);
    EXPECT_EQ(m_grid->SelStartCol(), 0);
    EXPECT_EQ(m_grid->SelEndCol(), 0);
}

INSTANTIATE_TEST_SUITE_P(FixedRows, ErsteZeileLeerenTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "fixed" + std::to_string(info.param); });

TEST_F(TableGridTest, SingleFillSetsTheCurrentCellOnly)
{
    fuellen(4, 3, 1);
    m_grid->setSelStartRow(2);
    m_grid->setSelEndRow(3);
    m_grid->setSelStartCol(1);
    m_grid->setSelEndCol(2);
    // Single fill writes only the start corner (2, 1), although the selection reaches to (3, 2).
    m_grid->setText(u"neu"_s);
    EXPECT_EQ(m_grid->Text(), u"neu"_s);
    EXPECT_EQ(m_table.item(2, 1)->text(), u"neu"_s);
    EXPECT_EQ(m_table.item(3, 2)->text(), cell(3, 2));
    EXPECT_EQ(m_table.item(2, 2)->text(), cell(2, 2));
}

TEST_F(TableGridTest, RepeatFillTakesTheRangeInEitherDirection)
{
    fuellen(5, 4, 1);
    m_grid->setSelStartRow(3);
    m_grid->setSelEndRow(2);
    m_grid->setSelStartCol(2);
    m_grid->setSelEndCol(1);
    m_grid->setFillStyle(Gitter::FillRepeat);
    m_grid->setText(u"x"_s);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) {
            // Start (3, 2) and end (2, 1) are put in order, which gives rows 2 to 3 and columns 1
            // to 2.
            const bool drin = r >= 2 && r <= 3 && c >= 1 && c <= 2;
            EXPECT_EQ(m_table.item(r, c)->text(), drin ? u"x"_s : cell(r, c));
        }
}

TEST_F(TableGridTest, RangeBeyondTheTableIsCut)
{
    fuellen(3, 2, 1);
    // Rows -1 to 9 are cut to 0 to 2 and columns 1 to 9 to column 1. Row 0 is written too: being
    // fixed does not shield it from a fill.
    m_grid->setSelStartRow(-1);
    m_grid->setSelEndRow(9);
    m_grid->setSelStartCol(1);
    m_grid->setSelEndCol(9);
    m_grid->setFillStyle(Gitter::FillRepeat);
    m_grid->setText(u"x"_s);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(m_table.item(r, 0)->text(), cell(r, 0));
        EXPECT_EQ(m_table.item(r, 1)->text(), u"x"_s);
    }
}

TEST_F(TableGridTest, GridWithoutADataRowStaysAsItIs)
{
    // Both rows are fixed, so the row to empty would be row 2, which does not exist.
    fuellen(2, 3, 2);
    ErsteZeileLeeren(*m_grid);
    ASSERT_EQ(m_table.rowCount(), 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m_table.item(r, c)->text(), cell(r, c));
}

TEST_F(TableGridTest, CellsWithoutItemsAreFilled)
{
    // The table is only sized here, so it holds no items and the grid has to create them as it
    // writes. Reading a cell without an item, (0, 0), or one outside the table, (5, 5), gives an
    // empty string.
    m_table.setRowCount(3);
    m_table.setColumnCount(2);
    ui::qt::TableGrid grid(m_table, 1);
    grid.setTextMatrix(0, 1, u"Kopf"_s);
    grid.setSelStartRow(1);
    grid.setSelEndRow(2);
    grid.setSelStartCol(0);
    grid.setSelEndCol(1);
    grid.setFillStyle(Gitter::FillRepeat);
    grid.setText(u"x"_s);
    EXPECT_EQ(grid.TextMatrix(0, 1), u"Kopf"_s);
    EXPECT_EQ(grid.TextMatrix(0, 0), QString());
    EXPECT_EQ(grid.TextMatrix(2, 1), u"x"_s);
    EXPECT_EQ(grid.TextMatrix(5, 5), QString());
}

TEST_F(TableGridTest, FixedRowsAreNeitherSelectableNorEditable)
{
    fuellen(4, 2, 2);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(m_table.item(1, c)->flags(), Qt::ItemIsEnabled);
        EXPECT_TRUE(m_table.item(2, c)->flags().testFlag(Qt::ItemIsEditable));
    }
    // Lowering the count makes row 1 selectable again and leaves row 0 fixed.
    m_grid->setFixedRows(1);
    EXPECT_TRUE(m_table.item(1, 0)->flags().testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(m_table.item(0, 0)->flags(), Qt::ItemIsEnabled);
}

TEST_F(TableGridTest, SelectionShowsOnTheTable)
{
    fuellen(5, 4, 1);
    m_grid->setSelStartRow(3);
    m_grid->setSelEndRow(2);
    m_grid->setSelStartCol(0);
    m_grid->setSelEndCol(1);
    const QList<QTableWidgetSelectionRange> bereiche = m_table.selectedRanges();
    ASSERT_EQ(bereiche.size(), 1);
    EXPECT_EQ(bereiche[0].topRow(), 2);
    EXPECT_EQ(bereiche[0].bottomRow(), 3);
    EXPECT_EQ(bereiche[0].leftColumn(), 0);
    EXPECT_EQ(bereiche[0].rightColumn(), 1);
    // The current cell stays at the start corner, although the range shown is ordered from top to
    // bottom.
    EXPECT_EQ(m_table.currentRow(), 3);
    EXPECT_EQ(m_table.currentColumn(), 0);
}

TEST_F(TableGridTest, UnknownFillStyleRaises5)
{
    fuellen(2, 2, 1);
    EXPECT_EQ(quelvor::test::errorOf([&] { m_grid->setFillStyle(2); }).number(), err::InvalidCall);
    // The refused style must not be stored; the former one stays in force.
    EXPECT_EQ(m_grid->FillStyle(), Gitter::FillSingle);
}

} // namespace
