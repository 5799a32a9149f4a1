/*
 * Runs ErsteZeileLeeren on a recording grid and compares the complete log, so the order and number
 * of property accesses count as much as the values. Protokoll answers reads from two plain fields
 * and adds a line to one shared list for every read or write.
 */
#include "util/Gitter.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

// Writes down every property access in order.
class Protokoll : public Gitter
{
public:
    // Reads are logged with a question mark, so reading the property twice shows up in the
    // expected list.
    int FixedRows() const override
    {
        zugriffe << u"FixedRows?"_s;
        return fixedRows;
    }
    int Cols() const override
    {
        zugriffe << u"Cols?"_s;
        return cols;
    }
    void setSelStartRow(int row) override { zugriffe << u"SelStartRow=%1"_s.arg(row); }
    void setSelEndRow(int row) override { zugriffe << u"SelEndRow=%1"_s.arg(row); }
    void setSelStartCol(int col) override { zugriffe << u"SelStartCol=%1"_s.arg(col); }
    void setSelEndCol(int col) override { zugriffe << u"SelEndCol=%1"_s.arg(col); }
    void setFillStyle(qint16 style) override { zugriffe << u"FillStyle=%1"_s.arg(style); }
    void setText(const QString& text) override { zugriffe << u"Text=\"%1\""_s.arg(text); }

    int fixedRows = 1;
    int cols = 4;
    // Mutable because the const getters write to it too.
    mutable QStringList zugriffe;
};

TEST(ErsteZeileLeeren, SetsThePropertiesInTheirOrder)
{
    Protokoll gitter;
    // Unlike the defaults, so fixed numbers in the function would show: the row is 2 and the last
    // column 5 - 1 = 4.
    gitter.fixedRows = 2;
    gitter.cols = 5;
    ErsteZeileLeeren(gitter);
    const QStringList erwartet{u"FixedRows?"_s,  u"SelStartRow=2"_s, u"FixedRows?"_s,
                               u"SelEndRow=2"_s, u"SelStartCol=0"_s, u"Cols?"_s,
                               u"SelEndCol=4"_s, u"FillStyle=1"_s,   u"Text=\"\""_s,
                               u"FillStyle=0"_s, u"SelEndRow=1"_s,   u"SelEndCol=0"_s};
    EXPECT_EQ(gitter.zugriffe, erwartet);
}

} // namespace
