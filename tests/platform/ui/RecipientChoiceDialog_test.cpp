#include "DialogDriver.h"
#include "platform/ui/qt/QtMailUi.h"
#include "platform/ui/qt/RecipientChoiceDialog.h"
#include "support/Cases.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::mailsystem::message::Mailbox;
using quelvor::test::child;
using quelvor::test::whenShown;
using quelvor::ui::qt::QtMailUi;
using quelvor::ui::qt::RecipientChoiceDialog;

namespace {

const QList<Mailbox> candidates = {{u"Max Muster"_s, u"max@muster.de"_s},
                                   {u"Max Meier"_s, u"max@meier.de"_s},
                                   {{}, u"max@example.org"_s}};

struct ChoiceCase
{
    const char* name;
    std::function<void(RecipientChoiceDialog*)> act;
    std::optional<qsizetype> expected;
};
QUELVOR_ROW_PRINTER(ChoiceCase)

QListWidget* list(RecipientChoiceDialog* dialog)
{
    return child<QListWidget>(dialog, u"candidateList"_s);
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
    auto driver = whenShown<RecipientChoiceDialog>([&](RecipientChoiceDialog* dialog) {
        EXPECT_EQ(dialog->parentWidget(), &window);
        GetParam().act(dialog);
    });
    EXPECT_EQ(mailUi.chooseRecipient(u"Max"_s, candidates), GetParam().expected);
}

const ChoiceCase choiceCases[] = {
    {"SecondWithOk",
     [](RecipientChoiceDialog* d) {
         list(d)->setCurrentRow(1);
         click(d, u"okButton");
     },
     1},
    {"OkTakesTheFirst", [](RecipientChoiceDialog* d) { click(d, u"okButton"); }, 0},
    {"KeyDownAndReturn",
     [](RecipientChoiceDialog* d) {
         QTest::keyClick(list(d), Qt::Key_Down);
         QTest::keyClick(list(d), Qt::Key_Down);
         QTest::keyClick(list(d), Qt::Key_Return);
     },
     2},
    {"CancelButton",
     [](RecipientChoiceDialog* d) {
         list(d)->setCurrentRow(1);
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
    QListWidget* items = list(&dialog);
    ASSERT_EQ(items->count(), 3);
    EXPECT_EQ(items->item(0)->text(), u"Max Muster <max@muster.de>"_s);
    EXPECT_EQ(items->item(1)->text(), u"Max Meier <max@meier.de>"_s);
    EXPECT_EQ(items->item(2)->text(), u"max@example.org"_s);
    EXPECT_EQ(items->currentRow(), 0);
    EXPECT_TRUE(dialog.isModal());
}

} // namespace
