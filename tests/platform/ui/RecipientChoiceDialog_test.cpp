/*
 * Drives the modal recipient chooser from two sides: through QtMailUi, where the returned index
 * counts, and as a dialog built directly, where its list and size are inspected. In the first kind
 * a callback is registered with whenShown before the blocking call; it selects, confirms or
 * cancels while that call is still waiting, and the returned optional is compared with the case's
 * expectation. The direct tests need no callback because they never run the dialog modally.
 */
#include "DialogDriver.h"
#include "platform/ui/qt/QtMailUi.h"
#include "platform/ui/qt/RecipientChoiceDialog.h"
#include "support/Cases.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::mailsystem::message::Mailbox;
using quelvor::test::child;
using quelvor::test::whenShown;
using quelvor::ui::qt::QtMailUi;
using quelvor::ui::qt::RecipientChoiceDialog;

namespace {

// Expected results are positions in this list, so reordering it changes what the cases below mean.
// The third entry has no name, which covers a row whose first column is empty.
const QList<Mailbox> candidates = {{u"Max Muster"_s, u"max@muster.de"_s},
                                   {u"Max Meier"_s, u"max@meier.de"_s},
                                   {{}, u"max@example.org"_s}};

struct ChoiceCase
{
    const char* name;
    std::function<void(RecipientChoiceDialog*)> act;
    // Zero-based index into candidates; nullopt stands for a dialog left without a choice.
    std::optional<qsizetype> expected;
};
QUELVOR_ROW_PRINTER(ChoiceCase)

QTreeWidget* list(RecipientChoiceDialog* dialog)
{
    return child<QTreeWidget>(dialog, u"candidateList"_s);
}

void choose(RecipientChoiceDialog* dialog, int row)
{
    list(dialog)->setCurrentItem(list(dialog)->topLevelItem(row));
}

void click(RecipientChoiceDialog* dialog, const char16_t* button)
{
    QTest::mouseClick(child<QPushButton>(dialog, QString::fromUtf16(button)), Qt::LeftButton);
}

class ChooseRecipient : public testing::TestWithParam<ChoiceCase>
{
};

TEST_P(ChooseRecipient, GivesTheIndexOrNothing)
{
    QWidget window;
    QtMailUi mailUi(&window);
    // Set up before chooseRecipient, which does not return until the dialog has closed; registered
    // later, the callback could no longer act on it.
    auto driver = whenShown<RecipientChoiceDialog>([&](RecipientChoiceDialog* dialog) {
        EXPECT_EQ(dialog->parentWidget(), &window);
        GetParam().act(dialog);
    });
    EXPECT_EQ(mailUi.chooseRecipient(u"Max"_s, candidates), GetParam().expected);
}

const ChoiceCase choiceCases[] = {
    {"SecondWithOk",
     [](RecipientChoiceDialog* d) {
         choose(d, 1);
         click(d, u"okButton");
     },
     1},
    {"OkTakesTheFirst", [](RecipientChoiceDialog* d) { click(d, u"okButton"); }, 0},
    {"KeyDownAndReturn",
     [](RecipientChoiceDialog* d) {
         // The list opens with row 0 current, so two steps down go from 0 to 1 to 2 and Return
         // confirms index 2.
         QTest::keyClick(list(d), Qt::Key_Down);
         QTest::keyClick(list(d), Qt::Key_Down);
         QTest::keyClick(list(d), Qt::Key_Return);
     },
     2},
    {"CancelButton",
     [](RecipientChoiceDialog* d) {
         // Moving off the first row first shows that cancelling drops the selection instead of
         // returning 1.
         choose(d, 1);
         click(d, u"cancelButton");
     },
     std::nullopt},
    {"Escape", [](RecipientChoiceDialog* d) { QTest::keyClick(list(d), Qt::Key_Escape); },
     std::nullopt},
    {"CloseBox", [](RecipientChoiceDialog* d) { d->close(); }, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Ways, ChooseRecipient, testing::ValuesIn(choiceCases),
                         quelvor::test::RowName());

TEST(RecipientChoiceDialog, ListsNameAndAddress)
{
    RecipientChoiceDialog dialog(u"Max"_s, candidates);
    QTreeWidget* items = list(&dialog);
    ASSERT_EQ(items->topLevelItemCount(), 3);
    const QList<QStringList> rows = {{u"Max Muster"_s, u"max@muster.de"_s},
                                     {u"Max Meier"_s, u"max@meier.de"_s},
                                     {QString(), u"max@example.org"_s}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((QStringList{items->topLevelItem(i)->text(0), items->topLevelItem(i)->text(1)}),
                  rows[i]);
    EXPECT_EQ(items->currentItem(), items->topLevelItem(0));
    EXPECT_TRUE(dialog.isModal());
}

// Two contacts that differ only at the end of a long address are told apart at a glance.
TEST(RecipientChoiceDialog, LongAddressesShowWhole)
{
    const QList<Mailbox> alike = {
        {u"Monika Weber"_s, u"monika.weber@example.verwaltung-der-stadt.de"_s},
        {u"Monika Weber-Schmidt"_s, u"monika.weber@example.verwaltung-der-stadt.org"_s}};
    RecipientChoiceDialog dialog(u"Monika"_s, alike);
    dialog.show();
    QTreeWidget* items = list(&dialog);
    // Cell rectangles are measured only after the window is exposed and its layout has settled.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QFontMetrics metrics(items->font());
    for (int i = 0; i < 2; ++i) {
        for (int column = 0; column < 2; ++column) {
            const QString text = items->topLevelItem(i)->text(column);
            const QRect cell = items->visualRect(items->model()->index(i, column));
            EXPECT_GE(cell.width(), metrics.horizontalAdvance(text)) << text.toStdString();
            // A cell can be wide enough and still be scrolled partly out of view, so its place in
            // the viewport counts too.
            EXPECT_TRUE(items->viewport()->rect().contains(cell)) << text.toStdString();
        }
    }
}

// Hundreds of characters in an address: the dialog stays within the screen, its buttons on it.
TEST(RecipientChoiceDialog, AnAddressWiderThanTheScreenKeepsTheButtonsOnIt)
{
    const QList<Mailbox> wide = {{u"A"_s, QString(400, u'a') + u"@example.org"_s},
                                 {u"B"_s, QString(400, u'b') + u"@example.org"_s}};
    RecipientChoiceDialog dialog(u"A"_s, wide);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The dialog is never shown here, so the limit has to hold from construction on. width() and
    // height() leave out the window frame.
    EXPECT_LE(dialog.width(), available.width());
    EXPECT_LE(dialog.height(), available.height());
}

} // namespace
