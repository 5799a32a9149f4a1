// The send dialog under a window manager, driven by real key presses (XTEST): what a person
// at the keyboard gets.
#include "ModalDriver.h"
#include "X11Session.h"
#include "core/Error.h"
#include "platform/ui/qt/QtMailUi.h"
#include "platform/ui/qt/SendDialog.h"
#include "support/Cases.h"
#include "support/Eventually.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;
using quelvor::mailsystem::message::Draft;
using quelvor::mailsystem::message::DraftRecipient;
using quelvor::mailsystem::message::Mailbox;
using quelvor::mailsystem::message::RecipientType;
using test::eventually;
using test::session;

namespace {

// run blocks in editAndSend while the driver carries out the action from within the dialog's event
// loop. What came of it is left in submitted and raised, which the tests check after run has
// returned.
class SendDialogOnX : public ::testing::Test
{
protected:
    // Runs the dialog; once it is the active window, action gets it.
    void run(const std::function<void(ui::qt::SendDialog*)>& action)
    {
        test::ModalDriver driver([&](ui::qt::SendDialog* dialog) {
            action(dialog);
            // An action is expected to close the dialog. One still open is rejected here, as
            // editAndSend would otherwise not return.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                dialog->reject();
            }
        });
        try {
            // The callback stands in for the mail system: it only records the draft, so each
            // submission counts as accepted.
            ui.editAndSend(draft, [&](Draft& d) { submitted.append(d); });
        } catch (const Error& e) {
            // Stays 0 when editAndSend returns normally, which is how the tests tell sending from
            // cancelling.
            raised = e.number();
        }
    }
    // Gives the field the focus the way a person does: by clicking into it.
    static void clickInto(QWidget* field)
    {
        // The click goes through the X server at screen coordinates, so the focus arrives later as
        // an event and has to be waited for.
        session().click(field->mapToGlobal(field->rect().center()));
        EXPECT_TRUE(eventually([&] { return field->hasFocus(); }));
    }

    // Declared before ui, which keeps to this window as its parent, so it is destroyed after it.
    QWidget window;
    ui::qt::QtMailUi ui{&window};
    // The recipient already has a mailbox, so the name "Anna" needs no address book.
    Draft draft{u"Betreff"_s,
                u"Zeile"_s,
                {DraftRecipient{
                    RecipientType::To, u"Anna"_s, {}, Mailbox{u"Anna"_s, u"anna@example.org"_s}}}};
    QList<Draft> submitted;
    qint32 raised = 0;
};

// The unchanged text shows that Tab moved the focus and was not typed. Each key waits for the
// focus change before the next is sent.
TEST_F(SendDialogOnX, TabLeavesTheTextAndShiftTabComesBack)
{
    run([&](ui::qt::SendDialog* dialog) {
        auto* body = dialog->findChild<QPlainTextEdit*>(u"bodyEdit"_s);
        auto* send = dialog->findChild<QPushButton*>(u"sendButton"_s);
        clickInto(body);
        session().key(u"Tab"_s);
        EXPECT_TRUE(eventually([&] { return send->hasFocus(); }));
        session().key(u"shift+Tab"_s);
        EXPECT_TRUE(eventually([&] { return body->hasFocus(); }));
        EXPECT_EQ(body->toPlainText(), u"Zeile"_s);
        session().key(u"Escape"_s);
        EXPECT_TRUE(eventually([&] { return !dialog->isVisible(); }));
    });
    // Escape does not make the call return quietly: it raises the user abort, and nothing is
    // submitted.
    EXPECT_EQ(raised, err::MapiUserAbort);
    EXPECT_TRUE(submitted.isEmpty());
}

// One row of the table: the test name, the object name of the field to click into, and the keys to
// press there.
struct KeyCase
{
    const char* name;
    const char16_t* field;
    const char16_t* keys;
};
QUELVOR_ROW_PRINTER(KeyCase)

class SendDialogKeysOnX : public SendDialogOnX, public ::testing::WithParamInterface<KeyCase>
{
};

// A shortcut that also reached the field would leave its mark, such as an "s" or a line break in
// "Zeile". So the submitted draft is compared with the one that was put in.
TEST_P(SendDialogKeysOnX, SendsAndTypesNothing)
{
    const KeyCase& c = GetParam();
    run([&](ui::qt::SendDialog* dialog) {
        clickInto(dialog->findChild<QWidget*>(QString::fromUtf16(c.field)));
        session().key(QString::fromUtf16(c.keys));
        EXPECT_TRUE(eventually([&] { return !dialog->isVisible(); }));
    });
    EXPECT_EQ(raised, 0);
    ASSERT_EQ(submitted.size(), 1);
    EXPECT_EQ(submitted[0].noteText, u"Zeile"_s);
    EXPECT_EQ(submitted[0].subject, u"Betreff"_s);
    ASSERT_EQ(submitted[0].recipients.size(), 1);
    EXPECT_EQ(submitted[0].recipients[0].displayName, u"Anna"_s);
}

// The rows cover fields of one line and of several, since a text field may take keys for itself.
// Return and the keypad's Enter are different keys to Qt, hence a row for each.
INSTANTIATE_TEST_SUITE_P(
    Keys, SendDialogKeysOnX,
    ::testing::Values(KeyCase{"AltSInTheText", u"bodyEdit", u"alt+s"},
                      KeyCase{"AltSInSubject", u"subjectEdit", u"alt+s"},
                      KeyCase{"CtrlReturnInTheText", u"bodyEdit", u"ctrl+Return"},
                      KeyCase{"CtrlReturnInTo", u"toEdit", u"ctrl+Return"},
                      KeyCase{"CtrlKeypadEnterInTheText", u"bodyEdit", u"ctrl+KP_Enter"}),
    quelvor::test::RowName());

} // namespace
