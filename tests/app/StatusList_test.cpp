/*
 * Writes lines through StatusAusgabe and reads them back from a real QListWidget, so stamp, order
 * and the limit of 20 entries are checked on what the list shows. The clock is set by hand, and a
 * recording sink receives the same lines as the list. The fixture members stand in the order they
 * depend on each other: the widget before its box, and box, clock and sink before the status list
 * built on them.
 */
#include "app/StatusList.h"
#include "platform/ui/qt/QtListBox.h"
#include "support/Fakes.h"

#include <QListWidget>
#include <QLocale>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

class StatusListeTest : public ::testing::Test
{
protected:
    QStringList lines() const
    {
        QStringList l;
        for (int i = 0; i < list.count(); ++i)
            l.append(list.item(i)->text());
        return l;
    }
    void fill(int n)
    {
        for (int i = 1; i <= n; ++i)
            status.StatusAusgabe(u"Zeile "_s + QString::number(i));
    }

    QListWidget list;
    ui::qt::QtListBox box{&list};
    test::FixedClock clock;
    test::RecordingSink echo;
    StatusList status{box, clock, &echo};
};

TEST_F(StatusListeTest, StampsEachLine)
{
    status.StatusAusgabe(u"Fertig..."_s);
    EXPECT_EQ(lines(), QStringList{u"03.12.1997 14:05:09 - Fertig..."_s});
    EXPECT_EQ(echo.lines, lines());

    // Single-digit day, month and hour come out with two digits, and an empty text still makes an
    // entry, ending in the blank of the separator.
    clock.time = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    status.StatusAusgabe(QString());
    EXPECT_EQ(lines().last(), u"02.01.2026 03:04:05 - "_s);
}

TEST_F(StatusListeTest, StampIgnoresTheLocale)
{
    // The locale this process found comes back however the test ends.
    struct LocaleKept
    {
        QLocale found;
        ~LocaleKept() { QLocale::setDefault(found); }
    } kept;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    clock.time = QDateTime(QDate(2024, 8, 15), QTime(23, 59, 58));
    status.StatusAusgabe(u"x"_s);
    EXPECT_EQ(lines().last(), u"15.08.2024 23:59:58 - x"_s);
}

TEST_F(StatusListeTest, NineteenPlusOneRemovesNothing)
{
    // The limit is inclusive: the 20th line still fits, so Zeile 1 stays first.
    fill(20);
    ASSERT_EQ(list.count(), 20);
    EXPECT_EQ(lines().first(), u"03.12.1997 14:05:09 - Zeile 1"_s);
    EXPECT_EQ(lines().last(), u"03.12.1997 14:05:09 - Zeile 20"_s);
}

TEST_F(StatusListeTest, TwentyFirstPushesOutTheOldest)
{
    fill(21);
    ASSERT_EQ(list.count(), 20);
    EXPECT_EQ(lines().first(), u"03.12.1997 14:05:09 - Zeile 2"_s);
    EXPECT_EQ(lines().last(), u"03.12.1997 14:05:09 - Zeile 21"_s);
    // On a full list each new entry costs the oldest one: 21 + 5 = 26 lines written, 20 kept.
    fill(5);
    EXPECT_EQ(list.count(), 20);
    // Every line still reaches standard output, also those the list has dropped.
    EXPECT_EQ(echo.lines.size(), 26);
}

TEST_F(StatusListeTest, LineBreakStaysInOneEntry)
{
    status.StatusAusgabe(u"Senden a\r\nb"_s);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(lines().first(), u"03.12.1997 14:05:09 - Senden a\r\nb"_s);
}

TEST_F(StatusListeTest, SelectionDoesNotChangeWhatIsWritten)
{
    fill(3);
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.item(0)->setSelected(true);
    list.item(2)->setSelected(true);
    status.StatusAusgabe(u"neu"_s);
    EXPECT_EQ(lines().last(), u"03.12.1997 14:05:09 - neu"_s);
    EXPECT_EQ(list.count(), 4);
}

} // namespace
