/*
 * Runs the send dialog through QtMailUi::editAndSend and checks what the user sees, what reaches
 * the submit callback and what comes back to the caller. A test registers a whenShown callback,
 * then makes the blocking call; the callback edits fields and presses keys or buttons, and
 * pressing send runs submit while the dialog is still up. An error that names a recipient entry
 * keeps the dialog open for correction, whereas other failures close it and travel on to the
 * caller. The fixture shares one draft, one parent window and a log of submissions among the
 * tests. One test goes through a whole MailSystem with a capturing transport to check the Date
 * header.
 */
#include "DialogDriver.h"
#include "core/Error.h"
#include "platform/mailsystem/MailSystem.h"
#include "platform/mailsystem/message/AddressSyntax.h"
#include "platform/ui/qt/QtMailUi.h"
#include "platform/ui/qt/RecipientChoiceDialog.h"
#include "platform/ui/qt/SendDialog.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/Eventually.h"
#include "support/Fakes.h"
#include "support/MessageHeaders.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace quelvor;
using quelvor::mailsystem::message::Draft;
using quelvor::mailsystem::message::DraftRecipient;
using quelvor::mailsystem::message::Mailbox;
using quelvor::mailsystem::message::RecipientType;
using test::child;
using test::whenShown;
using ui::qt::QtMailUi;
using ui::qt::RecipientChoiceDialog;
using ui::qt::SendDialog;

namespace {

// Accepts plain addresses, refuses every other unresolved name the way the resolver does.
void resolveAddresses(Draft& draft)
{
    for (DraftRecipient& r : draft.recipients) {
        if (r.resolved)
            continue;
        const std::optional<Mailbox> mailbox = mailsystem::message::parseMailbox(r.displayName);
        // setEntry carries the failing name separately from the message text; it is what lets the
        // dialog find and mark the entry in a field.
        if (!mailbox)
            throw mailError(err::MapiUnknownRecipient, r.displayName).setEntry(r.displayName);
        r.resolved = mailbox;
    }
}

DraftRecipient resolvedTo(const QString& name, const QString& address)
{
    // The address member stays empty and the address goes into the resolved mailbox, so describe
    // prints it after the arrow and not as "address".
    return DraftRecipient{RecipientType::To, name, {}, Mailbox{name, address}};
}

DraftRecipient unresolved(RecipientType type, const QString& name)
{
    return DraftRecipient{type, name, {}, std::nullopt};
}

// One line per recipient, so a failure shows the whole list.
std::vector<std::string> describe(const QList<DraftRecipient>& recipients)
{
    std::vector<std::string> lines;
    for (const DraftRecipient& r : recipients) {
        // Whatever is not To is printed as Cc, which suffices for the two types used here.
        QString line = (r.type == RecipientType::To ? u"To "_s : u"Cc "_s) + r.displayName;
        if (!r.address.isEmpty())
            line += u" address "_s + r.address;
        if (r.resolved)
            line += u" -> "_s + r.resolved->name + u" <"_s + r.resolved->address + u'>';
        lines.push_back(line.toStdString());
    }
    return lines;
}

class SendDialogTest : public testing::Test
{
protected:
    // Declared before mailUi, which is built with a pointer to it; being destroyed in reverse
    // order, the window also outlives its user.
    QWidget window;
    ui::qt::QtMailUi mailUi{&window};
    // One resolved To and one unresolved Cc recipient, so the tests can tell a kept resolution
    // from one that submit adds.
    Draft draft{u"Alt"_s,
                u"Hallo\nWelt"_s,
                {resolvedTo(u"Anna"_s, u"anna@example.org"_s),
                 unresolved(RecipientType::Cc, u"bob@example.org"_s)}};
    // One copy per call of recordingSubmit's callback, failed attempts included.
    QList<Draft> submitted;

    std::function<void(Draft&)> recordingSubmit()
    {
        // The draft is copied before it is resolved, so the log shows what the dialog handed over
        // and still gains an entry when resolveAddresses throws. The callback captures the fixture
        // and must not outlive it.
        return [this](Draft& d) {
            submitted.append(d);
            resolveAddresses(d);
        };
    }
};

TEST_F(SendDialogTest, ShowsTheDraft)
{
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), u"Nachricht senden"_s);
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(child<QLineEdit>(dialog, u"toEdit"_s)->text(), u"Anna"_s);
        EXPECT_EQ(child<QLineEdit>(dialog, u"ccEdit"_s)->text(), u"bob@example.org"_s);
        EXPECT_EQ(child<QLineEdit>(dialog, u"subjectEdit"_s)->text(), u"Alt"_s);
        EXPECT_EQ(child<QPlainTextEdit>(dialog, u"bodyEdit"_s)->toPlainText(), u"Hallo\nWelt"_s);
        auto* send = child<QPushButton>(dialog, u"sendButton"_s);
        EXPECT_EQ(send->text(), u"&Senden"_s);
        EXPECT_TRUE(send->isDefault());
        EXPECT_EQ(child<QPushButton>(dialog, u"cancelButton"_s)->text(), u"Abbrechen"_s);
        // A child counts as visible only inside a shown parent. As this runs with the dialog on
        // screen, false means that the label itself is hidden.
        EXPECT_FALSE(child<QLabel>(dialog, u"errorLabel"_s)->isVisible());
        // The blocking call below returns only once the dialog is closed; leaving it by reject
        // surfaces there as an Error.
        dialog->reject();
    });
    EXPECT_THROW(mailUi.editAndSend(draft, recordingSubmit()), Error);
}

TEST_F(SendDialogTest, SeveralRecipientsJoinedBySemicolon)
{
    draft.recipients = {resolvedTo(u"Anna"_s, u"anna@example.org"_s),
                        unresolved(RecipientType::Cc, u"Eva"_s),
                        unresolved(RecipientType::To, u"Bert"_s),
                        DraftRecipient{RecipientType::Cc, {}, u"carl@example.org"_s, {}}};
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, u"toEdit"_s)->text(), u"Anna; Bert"_s);
        EXPECT_EQ(child<QLineEdit>(dialog, u"ccEdit"_s)->text(), u"Eva; carl@example.org"_s);
        dialog->reject();
    });
    EXPECT_THROW(mailUi.editAndSend(draft, recordingSubmit()), Error);
}

TEST_F(SendDialogTest, UnknownNameIsShownAndCanBeCorrected)
{
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* dialog) {
        auto* to = child<QLineEdit>(dialog, u"toEdit"_s);
        auto* subject = child<QLineEdit>(dialog, u"subjectEdit"_s);
        auto* send = child<QPushButton>(dialog, u"sendButton"_s);
        auto* error = child<QLabel>(dialog, u"errorLabel"_s);

        // With the old subject selected, typing replaces "Alt" instead of adding to it.
        subject->selectAll();
        QTest::keyClicks(subject, u"Neu"_s);
        // Moves the cursor to the end without selecting, so the next keys append and the field
        // reads "Anna; Unbekannt".
        to->end(false);
        QTest::keyClicks(to, u"; Unbekannt"_s);
        QTest::mouseClick(send, Qt::LeftButton);

        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), u"Unbekannter Empfänger: Unbekannt"_s);
        // focusWidget reports the child that holds the focus within the dialog, so this does not
        // depend on the window being active.
        EXPECT_EQ(dialog->focusWidget(), to);
        // The selection covers the bare name without the semicolon and blank before it. The typing
        // that follows therefore leaves the separator intact.
        EXPECT_EQ(to->selectedText(), u"Unbekannt"_s);
        EXPECT_TRUE(send->isEnabled());

        // Typing replaces the marked entry.
        QTest::keyClicks(to, u"carl@example.org"_s);
        EXPECT_EQ(to->text(), u"Anna; carl@example.org"_s);
        QTest::mouseClick(send, Qt::LeftButton);
    });
    mailUi.editAndSend(draft, recordingSubmit());

    // The failed attempt and the corrected one, in that order.
    ASSERT_EQ(submitted.size(), 2);
    EXPECT_EQ(submitted[0].subject, u"Neu"_s);
    // Anna keeps her resolution although the text of her field was edited, while the newly typed
    // name arrives unresolved. Cc is unresolved as well, since the copy is taken before resolving.
    EXPECT_EQ(describe(submitted[0].recipients),
              (std::vector<std::string>{"To Anna -> Anna <anna@example.org>", "To Unbekannt",
                                        "Cc bob@example.org"}));
    EXPECT_EQ(describe(submitted[1].recipients),
              (std::vector<std::string>{"To Anna -> Anna <anna@example.org>", "To carl@example.org",
                                        "Cc bob@example.org"}));
    // The caller's draft is the one that was sent, with the resolutions submit made.
    EXPECT_EQ(draft.subject, u"Neu"_s);
    EXPECT_EQ(draft.noteText, u"Hallo\nWelt"_s);
    EXPECT_EQ(describe(draft.recipients),
              (std::vector<std::string>{"To Anna -> Anna <anna@example.org>",
                                        "To carl@example.org ->  <carl@example.org>",
                                        "Cc bob@example.org ->  <bob@example.org>"}));
}

TEST_F(SendDialogTest, EditedTextAndReturnInAFieldSends)
{
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* dialog) {
        auto* body = child<QPlainTextEdit>(dialog, u"bodyEdit"_s);
        // Without this the new line and word would be typed at the cursor's starting place and not
        // after "Welt".
        body->moveCursor(QTextCursor::End);
        // Return in the text is a line break, not "Senden".
        QTest::keyClick(body, Qt::Key_Return);
        QTest::keyClicks(body, u"Gruß"_s);
        EXPECT_TRUE(dialog->isVisible());
        // In a single-line field Return reaches the default button, which is how this run is
        // submitted and the blocking call ends.
        QTest::keyClick(child<QLineEdit>(dialog, u"ccEdit"_s), Qt::Key_Return);
    });
    mailUi.editAndSend(draft, recordingSubmit());
    ASSERT_EQ(submitted.size(), 1);
    EXPECT_EQ(submitted[0].noteText, u"Hallo\nWelt\nGruß"_s);
}

TEST_F(SendDialogTest, AccessKeysReachTheFields)
{
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* dialog) {
        // Access keys are shortcuts and need an active window, so key presses wait for activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, quelvor::test::WindowTimeoutMs));
        const std::pair<Qt::Key, const char16_t*> keys[] = {{Qt::Key_B, u"subjectEdit"},
                                                            {Qt::Key_C, u"ccEdit"},
                                                            {Qt::Key_T, u"bodyEdit"},
                                                            {Qt::Key_A, u"toEdit"}};
        for (const auto& [key, name] : keys) {
            SCOPED_TRACE(QString::fromUtf16(name).toStdString());
            QWidget* target = child<QWidget>(dialog, QString::fromUtf16(name));
            // Sent to whichever field holds the focus now, so each key starts from the field the
            // previous one reached: subject, Cc, text, then To.
            QTest::keyClick(dialog->focusWidget(), key, Qt::AltModifier);
            // The focus change is polled for up to a second, as it need not have happened when
            // keyClick returns.
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->focusWidget() == target; }, 1000));
        }
        dialog->reject();
    });
    EXPECT_THROW(mailUi.editAndSend(draft, recordingSubmit()), Error);
}

enum class CancelBy
{
    CancelButton,
    Escape,
    CloseBox
};

class SendDialogCancel : public SendDialogTest, public testing::WithParamInterface<CancelBy>
{
};

TEST_P(SendDialogCancel, RaisesUserAbortWithoutSending)
{
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* dialog) {
        // Cancelling after a failed attempt still cancels.
        child<QLineEdit>(dialog, u"toEdit"_s)->setText(u"Unbekannt"_s);
        // "Unbekannt" is no address, so this attempt fails with a named entry and the dialog stays
        // open for the cancel below.
        QTest::mouseClick(child<QPushButton>(dialog, u"sendButton"_s), Qt::LeftButton);
        switch (GetParam()) {
        case CancelBy::CancelButton:
            QTest::mouseClick(child<QPushButton>(dialog, u"cancelButton"_s), Qt::LeftButton);
            break;
        case CancelBy::Escape:
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
            break;
        case CancelBy::CloseBox:
            dialog->close();
            break;
        }
    });
    const Error e = test::errorOf([&] { mailUi.editAndSend(draft, recordingSubmit()); });
    EXPECT_EQ(e.number(), err::MapiUserAbort);
    // Pins the number itself next to the constant, so a changed constant is noticed.
    EXPECT_EQ(e.number(), 32001);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    // The single entry comes from the failed attempt; cancelling must not submit again.
    EXPECT_EQ(submitted.size(), 1);
    // No dialog may be left running modally after the error has been raised.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, SendDialogCancel,
                         testing::Values(CancelBy::CancelButton, CancelBy::Escape,
                                         CancelBy::CloseBox),
                         [](const testing::TestParamInfo<CancelBy>& info) -> std::string {
                             // Gives readable test names in place of running indices. They must be
                             // unique and made of characters that are valid in a test name.
                             switch (info.param) {
                             case CancelBy::CancelButton:
                                 return "CancelButton";
                             case CancelBy::Escape:
                                 return "Escape";
                             case CancelBy::CloseBox:
                                 return "CloseBox";
                             }
                             // Reached only by a value outside the enumerators; the function still
                             // has to return something.
                             return "Unknown";
                         });

TEST_F(SendDialogTest, OtherFailureOfSubmitEndsTheDialog)
{
    int calls = 0;
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* dialog) {
        QTest::mouseClick(child<QPushButton>(dialog, u"sendButton"_s), Qt::LeftButton);
    });
    EXPECT_THROW(mailUi.editAndSend(draft,
                                    [&](Draft&) {
                                        ++calls;
                                        // Deliberately not an Error: the exception must come out
                                        // of editAndSend with its own type, not be turned into a
                                        // message in the dialog.
                                        throw std::runtime_error("disk full");
                                    }),
                 std::runtime_error);
    // Submit is not retried after such a failure.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(SendDialogTest, ChoiceDuringSubmitStacksOnTheSendDialog)
{
    std::optional<qsizetype> chosen;
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* sendDialog) {
        // Registered before the click, because the click runs submit, which opens the choice
        // dialog and waits for it. Only after that one closes does the click return.
        auto inner =
            whenShown<ui::qt::RecipientChoiceDialog>([&](ui::qt::RecipientChoiceDialog* choice) {
                // The second dialog belongs to the open send dialog, not to the window that
                // QtMailUi was given.
                EXPECT_EQ(choice->parentWidget(), sendDialog);
                QTreeWidget* list = child<QTreeWidget>(choice, u"candidateList"_s);
                list->setCurrentItem(list->topLevelItem(1));
                QTest::mouseClick(child<QPushButton>(choice, u"okButton"_s), Qt::LeftButton);
            });
        QTest::mouseClick(child<QPushButton>(sendDialog, u"sendButton"_s), Qt::LeftButton);
    });
    mailUi.editAndSend(draft, [&](Draft&) {
        // Submit then returns normally, so the send dialog finishes and editAndSend returns
        // without throwing.
        chosen = mailUi.chooseRecipient(
            u"Max"_s, {{u"Max Muster"_s, u"max@a.de"_s}, {u"Max Meier"_s, u"max@b.de"_s}});
    });
    EXPECT_EQ(chosen, std::optional<qsizetype>(1));
}

// Which field is marked after a failure: the entry the description names.
struct MarkCase
{
    const char* name;
    QString to;
    QString cc;
    // The name submit reports as its failing entry, whether or not a field contains it.
    QString failing;
    const char16_t* field; // nullptr: none marked
    QString selected;
    // Offset of the mark in the field's text. The default of -1 belongs to cases with no marked
    // field, where it is not compared.
    qsizetype selectionStart = -1;
};
QUELVOR_ROW_PRINTER(MarkCase)

class SendDialogMark : public SendDialogTest, public testing::WithParamInterface<MarkCase>
{
};

TEST_P(SendDialogMark, MarksTheNamedEntry)
{
    const MarkCase& c = GetParam();
    // The field texts set below then stand alone, without the fixture's Anna and bob.
    draft.recipients.clear();
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* dialog) {
        auto* to = child<QLineEdit>(dialog, u"toEdit"_s);
        auto* cc = child<QLineEdit>(dialog, u"ccEdit"_s);
        to->setText(c.to);
        cc->setText(c.cc);
        QTest::mouseClick(child<QPushButton>(dialog, u"sendButton"_s), Qt::LeftButton);

        auto* error = child<QLabel>(dialog, u"errorLabel"_s);
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), u"Unbekannter Empfänger: "_s + c.failing);
        if (c.field) {
            auto* marked = child<QLineEdit>(dialog, QString::fromUtf16(c.field));
            EXPECT_EQ(dialog->focusWidget(), marked);
            EXPECT_EQ(marked->selectedText(), c.selected);
            EXPECT_EQ(marked->selectionStart(), c.selectionStart);
        } else {
            // The message is still shown in this case, but neither field may carry a selection.
            EXPECT_FALSE(to->hasSelectedText());
            EXPECT_FALSE(cc->hasSelectedText());
        }
        // A named failure leaves the dialog open, so the callback has to close it to end the
        // blocking call.
        dialog->reject();
    });
    EXPECT_THROW(mailUi.editAndSend(
                     draft,
                     [&](Draft&) {
                         // Fails with the case's name regardless of the draft, so the outcome
                         // depends only on how the dialog searches its fields.
                         throw mailError(err::MapiUnknownRecipient, c.failing).setEntry(c.failing);
                     }),
                 Error);
}

const MarkCase markCases[] = {
    {"InTo", u"a@x.de; Max"_s, {}, u"Max"_s, u"toEdit", u"Max"_s, 8},
    {"InCcWithBlanks", u"a@x.de"_s, u"b@x.de;  Eva \t;"_s, u"Eva"_s, u"ccEdit", u"Eva"_s, 9},
    {"LongestEntryWins", u"Max;Max Muster"_s, {}, u"Max Muster"_s, u"toEdit", u"Max Muster"_s, 4},
    {"ToBeforeCc", u"Eva"_s, u"Eva"_s, u"Eva"_s, u"toEdit", u"Eva"_s, 0},
    {"StandardWordsAreNoName", u"Emp"_s, u"Bo"_s, u"Bo"_s, u"ccEdit", u"Bo"_s, 0},
    {"NamedEntryNotInTheFields", u"a@x.de"_s, u"b@x.de"_s, u"Verbindung abgelehnt"_s, nullptr, {}},
};

INSTANTIATE_TEST_SUITE_P(Entries, SendDialogMark, testing::ValuesIn(markCases),
                         quelvor::test::RowName());

// A submission the mail system refuses for no entry the user could correct (the sendmail
// program failed, the server refused the message) ends the dialog: the caller reports it.
struct RefusalCase
{
    const char* name;
    // The expected number is also the one thrown, so a case states that the error passes through
    // unchanged.
    qint32 number;
    QString cause;
};
QUELVOR_ROW_PRINTER(RefusalCase)

class SendDialogRefusal : public SendDialogTest, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(SendDialogRefusal, EndsTheDialogAndIsRaised)
{
    const RefusalCase& c = GetParam();
    int calls = 0;
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* dialog) {
        QTest::mouseClick(child<QPushButton>(dialog, u"sendButton"_s), Qt::LeftButton);
        // By the time the click returns, submit has failed and the dialog has already closed; the
        // callback need not reject it.
        EXPECT_FALSE(dialog->isVisible());
    });
    const Error e = test::errorOf([&] {
        mailUi.editAndSend(draft, [&](Draft&) {
            ++calls;
            throw mailError(c.number, c.cause);
        });
    });
    EXPECT_EQ(e.number(), c.number);
    // Compared with a freshly built error, so the wording may change without touching this test.
    EXPECT_EQ(e.description(), mailError(c.number, c.cause).description());
    // An empty entry is what these failures have in common and what sets them apart from the ones
    // that mark a field.
    EXPECT_EQ(e.entry(), QString());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The last case uses the same number as a failed name lookup but sets no entry. It shows that the
// entry, not the number, decides whether the dialog stays open.
const RefusalCase refusalCases[] = {
    {"SendmailFailed", err::MapiFailure, u"/usr/sbin/sendmail endete mit Status 1"_s},
    {"ServerRefused", err::MapiFailure, u"554 5.7.1 Message rejected"_s},
    {"ConnectionLost", err::MapiNetworkFailure, u"Verbindung verloren"_s},
    {"UnknownButUnnamed", err::MapiUnknownRecipient, u"Verbindung abgelehnt"_s},
};

INSTANTIATE_TEST_SUITE_P(Failures, SendDialogRefusal, testing::ValuesIn(refusalCases),
                         quelvor::test::RowName());

TEST_F(SendDialogTest, TabLeavesTheTextBothWays)
{
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* dialog) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, quelvor::test::WindowTimeoutMs));
        auto* body = child<QPlainTextEdit>(dialog, u"bodyEdit"_s);
        body->setFocus(Qt::OtherFocusReason);
        // In a text editor Tab could insert a character; here it has to move on to the send button
        // instead.
        QTest::keyClick(body, Qt::Key_Tab);
        EXPECT_EQ(dialog->focusWidget(), child<QPushButton>(dialog, u"sendButton"_s));
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so both are given.
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(dialog->focusWidget(), body);
        // Neither direction may have left a tab in the text.
        EXPECT_EQ(body->toPlainText(), u"Hallo\nWelt"_s);
        dialog->reject();
    });
    EXPECT_THROW(mailUi.editAndSend(draft, recordingSubmit()), Error);
    EXPECT_TRUE(submitted.isEmpty());
}

// Every way the keyboard sends, from the field where it matters most.
struct SendKeyCase
{
    const char* name;
    // Object name of the widget that gets the focus and the key.
    const char16_t* field;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
QUELVOR_ROW_PRINTER(SendKeyCase)

class SendDialogKeys : public SendDialogTest, public testing::WithParamInterface<SendKeyCase>
{
};

TEST_P(SendDialogKeys, SendsFromTheField)
{
    const SendKeyCase& c = GetParam();
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* dialog) {
        // The access-key cases need an active window, as in AccessKeysReachTheFields.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, quelvor::test::WindowTimeoutMs));
        QWidget* field = child<QWidget>(dialog, QString::fromUtf16(c.field));
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, c.key, c.modifiers);
        // An access key clicks its button a moment later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 5000));
    });
    mailUi.editAndSend(draft, recordingSubmit());
    ASSERT_EQ(submitted.size(), 1);
    // Nothing of the key went into a field.
    EXPECT_EQ(submitted[0].noteText, u"Hallo\nWelt"_s);
    EXPECT_EQ(submitted[0].subject, u"Alt"_s);
    // Bob is listed without a resolution because the copy is taken before submit resolves the
    // names.
    EXPECT_EQ(
        describe(submitted[0].recipients),
        (std::vector<std::string>{"To Anna -> Anna <anna@example.org>", "Cc bob@example.org"}));
}

// Return and Enter are separate keys in Qt, and the one on the number pad comes with
// KeypadModifier. That combination has a case of its own, since comparing only with
// ControlModifier would miss it.
const SendKeyCase sendKeyCases[] = {
    {"AltSInTheText", u"bodyEdit", Qt::Key_S, Qt::AltModifier},
    {"AltSInTo", u"toEdit", Qt::Key_S, Qt::AltModifier},
    {"CtrlReturnInTheText", u"bodyEdit", Qt::Key_Return, Qt::ControlModifier},
    {"CtrlReturnInSubject", u"subjectEdit", Qt::Key_Return, Qt::ControlModifier},
    {"CtrlEnterInTheText", u"bodyEdit", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier},
};

INSTANTIATE_TEST_SUITE_P(Keys, SendDialogKeys, testing::ValuesIn(sendKeyCases),
                         quelvor::test::RowName());

// Keeps what the mail system hands over.
class CapturingTransport : public mailsystem::transports::Transport
{
public:
    // Keeps a reference to the test's list, because the transport itself is handed over as a
    // unique_ptr. The list must outlive the transport.
    explicit CapturingTransport(QList<QByteArray>& messages) : m_messages(messages) {}
    void open() override {}
    // The envelope is ignored; the test needs the raw message alone, to read its headers.
    QString submit(const mailsystem::message::Envelope&, const QByteArray& message) override
    {
        m_messages.append(message);
        return u"angenommen"_s;
    }
    void close() override {}

private:
    QList<QByteArray>& m_messages;
};

TEST_F(SendDialogTest, DateIsTheMomentOfSenden)
{
    // The clock starts in 1997 and is moved to 2026 while the dialog is open, so a date taken
    // before the click on send would be decades off.
    test::FixedClock clock(QDateTime(QDate(1997, 12, 3), QTime(14, 5, 9), Qt::UTC));
    // Declared before the mail system, as is the clock, so both are still alive when the system
    // and its transports are destroyed.
    QList<QByteArray> messages;
    mailsystem::MailSystem system(
        [&](const mailsystem::MailSystemSettings&, mailsystem::message::Login, const Clock&) {
            return std::make_unique<CapturingTransport>(messages);
        },
        clock);
    mailsystem::MailSystemSettings settings;
    settings.sender = u"quelvor@example.org"_s;
    system.configure(settings);
    // Connects the fixture's UI before sending, so that send opens the dialog the callback below
    // waits for.
    system.setUi(&mailUi);
    const qint32 session = system.signOn(mailsystem::message::Login{});

    const QDateTime senden(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* dialog) {
        // The user takes a while over the text.
        clock.time = senden;
        QTest::mouseClick(child<QPushButton>(dialog, u"sendButton"_s), Qt::LeftButton);
    });
    system.send(session, draft, true, true);

    ASSERT_EQ(messages.size(), 1);
    const QByteArray date = test::unfoldedHeader(messages[0], "Date").trimmed();
    const QDateTime sent = QDateTime::fromString(QString::fromLatin1(date), Qt::RFC2822Date);
    // QDateTime compares moments, so the way the header writes its time zone offset does not
    // matter.
    EXPECT_EQ(sent, senden) << date.toStdString();
}

} // namespace

namespace {

struct ClosingCase
{
    const char* name;
    QString noteText;
    QString shown;
    // Keys typed at the end of the text; empty when the message is sent unedited.
    QString typed;
    QString submitted;
};
QUELVOR_ROW_PRINTER(ClosingCase)

class ClosingLineEnd : public SendDialogTest, public testing::WithParamInterface<ClosingCase>
{
};

// The message's closing line end is no empty line to type after: it is kept aside and comes
// back when the message is submitted, once.
TEST_P(ClosingLineEnd, IsNotShownAndIsSubmitted)
{
    const ClosingCase& c = GetParam();
    draft.noteText = c.noteText;
    auto driver = whenShown<ui::qt::SendDialog>([&](ui::qt::SendDialog* dialog) {
        auto* body = child<QPlainTextEdit>(dialog, u"bodyEdit"_s);
        // The editor's plain text separates lines with a single line feed, so a CR LF inside the
        // message is expected back as \n.
        EXPECT_EQ(body->toPlainText(), c.shown);
        body->setFocus();
        // Typing has to continue the last visible line, which shows that no empty line follows it.
        body->moveCursor(QTextCursor::End);
        QTest::keyClicks(body, c.typed);
        QTest::mouseClick(child<QPushButton>(dialog, u"sendButton"_s), Qt::LeftButton);
    });
    mailUi.editAndSend(draft, recordingSubmit());
    ASSERT_EQ(submitted.size(), 1);
    EXPECT_EQ(submitted.first().noteText, c.submitted);
}

// "Hallo\r\nWelt\r\n" is shown as "Hallo\nWelt"; after typing "!" the set-aside "\r\n" is added
// back, giving "Hallo\nWelt!\r\n". The closing end returns in its own form, so a lone \n stays \n.
// Of two line ends only the last is set aside: "a\r\n\r\n" shows "a\n" and is submitted as
// "a\n\r\n". A text without a closing end gains none.
const ClosingCase closingCases[] = {
    {"CrLf", u"Hallo\r\nWelt\r\n"_s, u"Hallo\nWelt"_s, u"!"_s, u"Hallo\nWelt!\r\n"_s},
    {"EmptyBody", u"\r\n"_s, QString(), u"x"_s, u"x\r\n"_s},
    {"LineFeed", u"a\n"_s, u"a"_s, QString(), u"a\n"_s},
    {"OneOfTwoEmptyLines", u"a\r\n\r\n"_s, u"a\n"_s, QString(), u"a\n\r\n"_s},
    {"None", u"a"_s, u"a"_s, u"b"_s, u"ab"_s},
};

INSTANTIATE_TEST_SUITE_P(Texts, ClosingLineEnd, testing::ValuesIn(closingCases),
                         quelvor::test::RowName());

} // namespace
