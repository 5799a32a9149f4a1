/*
 * Drives the start window as a whole, built from an Environment of recording fakes and a temporary
 * folder, by calls, keys, clicks and queued events. The folder holds the INI file and, where a run
 * should succeed, job.txt, whose items end up as messages in the mail fakes. The pause after an
 * item is the hook through which tests act in the middle of a run. Form_Load or start comes before
 * any run, because it reads the settings that name the job file. Results are read from the status
 * list, the recorded ends, boxes and pointer values, and the number of messages delivered.
 */
#include "app/FormSupport.h"
#include "app/frmStart.h"
#include "mail/ErrorReport.h"
#include "support/Cases.h"
#include "support/Eventually.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

class frmStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // job.txt is named here but not created: each test that needs a job writes its own, and
        // MissingJobFileReportsAndEnds relies on its absence.
        dir.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailSend=1\r\n"
                                    "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n");
    }

    Environment environment(const QString& arguments = {})
    {
        // The mail fakes are set up for this folder before their session and messages go into the
        // environment.
        mail.configure(dir);
        return Environment{clock,     sleeper,   box,        end,       pointer, &echo,
                           mail.sess, mail.mess, dir.path(), arguments, false};
    }

    std::unique_ptr<frmStart> window(const QString& arguments = {})
    {
        return std::make_unique<frmStart>(environment(arguments));
    }

    QStringList texte(const frmStart& f) const
    {
        QStringList t;
        // The stamp has 19 characters, as in "03.12.1997 14:05:09", and the separator " - " has 3,
        // so the text starts at index 22.
        for (int i = 0; i < f.lstStatus->count(); ++i)
            t.append(f.lstStatus->item(i)->text().mid(22)); // without the time stamp
        return t;
    }

    // The messages the run handed to the mail system.
    qsizetype delivered() const { return mail.delivered(dir); }

    test::TempDir dir;
    test::FixedClock clock;
    test::CountingSleeper sleeper;
    test::RecordingBox box;
    test::EndAfterLastLine end;
    test::RecordingPointer pointer;
    test::RecordingSink echo;
    test::WindowMail mail{clock};
};

TEST_F(frmStartTest, LayoutFollowsTheTable)
{
    auto f = window();
    f->start();
    EXPECT_EQ(f->windowTitle(), u"Quelvor"_s);
    EXPECT_FALSE(f->windowIcon().pixmap(32).isNull());
    EXPECT_EQ(f->size(), QSize(599, 326));
    EXPECT_EQ(f->lstStatus->geometry(), QRect(8, 8, 585, 264));
    EXPECT_EQ(f->btnMailSend->geometry(), QRect(8, 288, 89, 25));
    EXPECT_EQ(f->btnEnde->geometry(), QRect(112, 288, 89, 25));
    EXPECT_EQ(f->btnMailSend->text(), u"Mail &senden"_s);
    EXPECT_EQ(f->btnEnde->text(), u"&Ende"_s);
    EXPECT_EQ(f->lstStatus->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(frmStartTest, TabOrderAndFirstFocus)
{
    auto f = window();
    f->start();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // can be checked only after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get(), quelvor::test::WindowTimeoutMs));
    EXPECT_EQ(QApplication::focusWidget(), f->btnMailSend);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f->btnEnde);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f->lstStatus);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f->btnMailSend);
}

TEST_F(frmStartTest, LoadWritesTwoLinesBeforeShow)
{
    auto f = window();
    // Called directly instead of through start(), so that the lines are seen to come from loading,
    // while the window is still hidden.
    f->Form_Load();
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(texte(*f), (QStringList{u"Start Quelvor V 1.0.3"_s,
                                      u"Lesen "_s + dir.path() + u"/QUELVOR.INI."_s}));
    EXPECT_EQ(echo.lines.size(), 2);
    EXPECT_EQ(f->settings().sInputDat, u"job.txt"_s);
}

TEST_F(frmStartTest, AltEEndsWithItsLine)
{
    auto f = window();
    f->start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get(), quelvor::test::WindowTimeoutMs));
    QTest::keyClick(f.get(), Qt::Key_E, Qt::AltModifier);
    // A shortcut presses the button with an animated click that a timer releases, so the end
    // arrives only once the event loop has run for a moment.
    EXPECT_TRUE(test::eventually([&] { return end.statuses == QList<int>{0}; }))
        << end.statuses.size();
    EXPECT_EQ(texte(*f).last(), u"Programm beenden..."_s);
}

TEST_F(frmStartTest, CloseBoxEndsWithoutALine)
{
    auto f = window();
    f->start();
    f->close();
    EXPECT_EQ(end.statuses, QList<int>{0});
    // The two lines are those of loading; closing the window adds none, unlike the Ende button.
    EXPECT_EQ(texte(*f).size(), 2);
}

TEST_F(frmStartTest, RunOverAnEmptyFile)
{
    dir.write(u"job.txt"_s, "");
    auto f = window();
    f->start();
    f->btnMailSend_Click();
    // mid(2) skips the two lines that loading wrote.
    EXPECT_EQ(texte(*f).mid(2), (QStringList{u"Verarbeitung gestartet..."_s, u"Fertig..."_s}));
    EXPECT_EQ(pointer.values, (QList<int>{ui::MousePointer::Wait, ui::MousePointer::Default}));
    // The same values as plain numbers: this fails if the enumerators are ever renumbered, which
    // the comparison above would not notice.
    EXPECT_EQ(pointer.values, (QList<int>{11, 0}));
    EXPECT_EQ(QApplication::focusWidget(), f->btnEnde);
    EXPECT_TRUE(box.boxes.isEmpty());
    // Enter on the focused end button ends the program.
    QTest::keyClick(f->btnEnde, Qt::Key_Return);
    EXPECT_TRUE(test::eventually([&] { return end.statuses == QList<int>{0}; }))
        << end.statuses.size();
}

TEST_F(frmStartTest, TwoPressesProcessTheFileTwice)
{
    const QByteArray job = "#AN#a@example.org\r\n#BT#Eins\r\n#SE#\r\n";
    dir.write(u"job.txt"_s, job);
    auto f = window();
    f->start();
    // Each press reads the file from its start again. One item and two presses give two
    // deliveries, and the job file keeps its bytes.
    QTest::mouseClick(f->btnMailSend, Qt::LeftButton);
    QTest::mouseClick(f->btnMailSend, Qt::LeftButton);
    EXPECT_EQ(delivered(), 2);
    EXPECT_EQ(texte(*f).count(u"Senden Eins"_s), 2);
    EXPECT_EQ(test::readAll(dir.file(u"job.txt"_s)), job);
}

TEST_F(frmStartTest, MissingJobFileReportsAndEnds)
{
    auto f = window();
    f->start();
    // The failed run leaves the click handler by an exception, after the box was shown and status
    // 1 recorded. Nothing that follows in the handler runs, hence no Fertig line.
    EXPECT_THROW(f->btnMailSend_Click(), ProgramEnded);
    ASSERT_EQ(box.boxes.size(), 1);
    EXPECT_TRUE(box.boxes[0].text.startsWith(u"Sub Verarbeitung / Error: 53, Zeile: Quelvor\r\n"_s))
        << box.boxes[0].text.toStdString();
    EXPECT_EQ(box.boxes[0].style, 16);
    EXPECT_EQ(box.boxes[0].title, QString());
    EXPECT_EQ(end.statuses, QList<int>{1});
    EXPECT_FALSE(texte(*f).contains(u"Fertig..."_s));
}

TEST_F(frmStartTest, NoRunStartsInsideARun)
{
    dir.write(u"job.txt"_s, "#AN#a@example.org\r\n#SE#\r\n");
    auto f = window();
    f->Form_Load();
    // The pause after an item hands control to the test: whatever reaches the window then, a
    // press in code or a click queued for later, must not start a second run.
    sleeper.onPause = [&](int) {
        QTest::mouseClick(f->btnMailSend, Qt::LeftButton);
        f->btnMailSend_Click();
        f->Form_Activate();
    };
    f->btnMailSend_Click();
    // The hook is removed before the queue is drained, so that nothing new is pressed. A second
    // run started by a click still in the queue would show as a second pause, start line and
    // delivery.
    sleeper.onPause = nullptr;
    QCoreApplication::processEvents();
    EXPECT_EQ(sleeper.pauses.size(), 1);
    EXPECT_EQ(texte(*f).count(u"Verarbeitung gestartet..."_s), 1);
    EXPECT_EQ(delivered(), 1);
    EXPECT_FALSE(f->inRun());
}

TEST_F(frmStartTest, ListFollowsTheSizeAndTheButtonsStayBottomLeft)
{
    auto f = window();
    f->start();
    // The window grows by 800 - 599 = 201 in width and 500 - 326 = 174 in height. The list takes
    // up both (585 + 201 = 786, 264 + 174 = 438), while the buttons only move down (288 + 174 =
    // 462).
    f->resize(800, 500);
    EXPECT_EQ(f->lstStatus->geometry(), QRect(8, 8, 786, 438));
    EXPECT_EQ(f->btnMailSend->geometry(), QRect(8, 462, 89, 25));
    EXPECT_EQ(f->btnEnde->geometry(), QRect(112, 462, 89, 25));

    // Back to the first size: the places of the table again.
    f->resize(599, 326);
    EXPECT_EQ(f->lstStatus->geometry(), QRect(8, 8, 585, 264));
    EXPECT_EQ(f->btnMailSend->geometry(), QRect(8, 288, 89, 25));
    EXPECT_EQ(f->btnEnde->geometry(), QRect(112, 288, 89, 25));
}

TEST_F(frmStartTest, NoSizeCutsAButton)
{
    auto f = window();
    f->start();
    // Smaller than the minimum in both directions: Qt raises the size to minimumSize(), which must
    // leave room for both buttons with the list above them.
    f->resize(40, 30);
    EXPECT_EQ(f->size(), f->minimumSize());
    for (QPushButton* b : {f->btnMailSend, f->btnEnde}) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_TRUE(f->rect().contains(b->geometry())) << b->geometry().x();
    }
    EXPECT_LT(f->lstStatus->geometry().bottom(), f->btnMailSend->geometry().top());
    EXPECT_GT(f->lstStatus->height(), 30);
}

TEST_F(frmStartTest, CloseDuringARunWaitsForFertig)
{
    dir.write(u"job.txt"_s, "#AN#a@example.org\r\n#SE#\r\n#AN#b@example.org\r\n#SE#\r\n");
    auto f = window();
    end.window = f.get();
    // Presses the close box of the window during the pause after an item.
    sleeper.onPause = [&](int) {
        // Queued, so that the close arrives as an event of its own and not inside the hook.
        // However many closes are queued during the run, one end with status 0 is expected, after
        // both items are delivered.
        QMetaObject::invokeMethod(f.get(), &QWidget::close, Qt::QueuedConnection);
    };
    f->start();
    f->btnMailSend_Click();
    EXPECT_EQ(delivered(), 2);
    EXPECT_EQ(end.statuses, QList<int>{0});
    EXPECT_EQ(end.lastLine, u"Fertig..."_s);
    EXPECT_FALSE(texte(*f).contains(u"Programm beenden..."_s));
}

// The window never hears of its activation, as under a window manager that keeps the
// focus elsewhere.
class NoActivation : public QObject
{
protected:
    // Returning true stops the event here, before the window's own handlers see it. All other
    // events pass through unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowActivate)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(frmStartTest, UnattendedRunStartsAfterTheGraceTimeWithoutActivation)
{
    dir.write(u"job.txt"_s, "#AN#a@example.org\r\n#SE#\r\n");
    Environment u = environment(u"/S"_s);
    // Short enough for a quick test, yet long enough that the single processEvents() after start()
    // comes before it has elapsed and finds no run started.
    u.activationGrace = std::chrono::milliseconds(50);
    frmStart f(u);
    NoActivation filter;
    f.installEventFilter(&filter);
    f.start();
    QCoreApplication::processEvents();
    EXPECT_FALSE(texte(f).contains(u"Verarbeitung gestartet..."_s));
    EXPECT_TRUE(test::eventually([&] { return end.statuses == QList<int>{0}; }))
        << end.statuses.size();
    // The item has no #BT# line, so its subject is empty and the line ends after "Senden ". In an
    // unattended run the program then ends by itself, with the same line as the Ende button.
    EXPECT_EQ(texte(f).mid(2), (QStringList{u"Verarbeitung gestartet..."_s, u"Senden "_s,
                                            u"Fertig..."_s, u"Programm beenden..."_s}));
    EXPECT_EQ(delivered(), 1);
}

TEST_F(frmStartTest, ActivatedStartRunsOnceAlsoWhenTheGraceTimeEnds)
{
    dir.write(u"job.txt"_s, "#AN#a@example.org\r\n#SE#\r\n");
    Environment u = environment(u"/S"_s);
    u.activationGrace = std::chrono::milliseconds(50);
    frmStart f(u);
    f.start();
    EXPECT_TRUE(test::eventually([&] { return end.statuses == QList<int>{0}; }))
        << end.statuses.size();
    // Three times the grace time of 50 ms: if its end still started a run after the activation had
    // done so, the second start line and delivery would be there by now.
    QTest::qWait(150);
    EXPECT_EQ(texte(f).count(u"Verarbeitung gestartet..."_s), 1);
    EXPECT_EQ(delivered(), 1);
}

struct ModusFall
{
    const char* name;
    QString arguments;
    bool unattended;
};
QUELVOR_ROW_PRINTER(ModusFall)

class ModusTest : public ::testing::TestWithParam<ModusFall>
{
};

TEST_P(ModusTest, SlashSAnywhere)
{
    // What counts is a slash directly followed by an s of either case, wherever it stands. That
    // makes "c:/sub" unattended too, while "/ S" and "-S" are not.
    EXPECT_EQ(isUnattended(GetParam().arguments), GetParam().unattended);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Arguments, ModusTest, ::testing::Values(
    ModusFall{"empty", QString(), false},
    ModusFall{"lower", u"/s"_s, true},
    ModusFall{"upper", u"/S"_s, true},
    ModusFall{"silent", u"/Silent"_s, true},
    ModusFall{"between", u"a /S b"_s, true},
    ModusFall{"forwardSlashPath", u"c:/sub"_s, true},
    ModusFall{"letterOnly", u"S"_s, false},
    ModusFall{"dash", u"-S"_s, false},
    ModusFall{"backslash", u"\\S"_s, false},
    ModusFall{"blankBetween", u"/ S"_s, false},
    // Upper-casing maps one character to one: ß does not become SS.
    ModusFall{"sharpS", u"/ß"_s, false},
    ModusFall{"sharpSInAWord", u"/ßilent"_s, false},
    ModusFall{"umlautBefore", u"ä/s"_s, true}),
    quelvor::test::RowName());
// clang-format on

} // namespace

namespace {

// An Ende given during a run, in each way a person gives it.
struct EndeCase
{
    const char* name;
    std::function<void(frmStart*)> press;
};
QUELVOR_ROW_PRINTER(EndeCase)

class EndeDuringARun : public frmStartTest, public ::testing::WithParamInterface<EndeCase>
{
};

TEST_P(EndeDuringARun, IsShownAtOnceAndCarriedOutAfterFertig)
{
    // Three items, so that each has a part: Ende is given in the pause after the first, its
    // display is checked after the second, and the third proves that the run still goes on to its
    // end.
    dir.write(u"job.txt"_s, "#AN#a@example.org\r\n#SE#\r\n#AN#b@example.org\r\n#SE#\r\n"
                            "#AN#c@example.org\r\n#SE#\r\n");
    auto f = window();
    end.window = f.get();
    bool shown = false;
    sleeper.onPause = [&](int n) {
        if (n == 1)
            GetParam().press(f.get());
        // Checked one pause later than the press, so the button must stay down and the title must
        // keep its notice while the run goes on.
        if (n == 2)
            shown = f->btnEnde->isDown() && f->windowTitle().contains(u"endet nach dem Lauf"_s);
        // Nothing ended inside the run.
        EXPECT_TRUE(end.statuses.isEmpty());
    };
    f->start();
    f->btnMailSend_Click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(delivered(), 3);
    EXPECT_EQ(end.statuses, QList<int>{0});
    EXPECT_EQ(end.lastLine, u"Programm beenden..."_s);
    EXPECT_EQ(texte(*f).mid(texte(*f).size() - 2),
              (QStringList{u"Fertig..."_s, u"Programm beenden..."_s}));
}

// Alt+E is sent to the send button on purpose: the key must work without the focus being on
// btnEnde.
const EndeCase endeCases[] = {
    {"AltE", [](frmStart* f) { QTest::keyClick(f->btnMailSend, Qt::Key_E, Qt::AltModifier); }},
    {"Click", [](frmStart* f) { QTest::mouseClick(f->btnEnde, Qt::LeftButton); }},
    {"SpaceOnTheFocusedEnde",
     [](frmStart* f) {
         f->btnEnde->setFocus();
         QTest::keyClick(f->btnEnde, Qt::Key_Space);
     }},
};

INSTANTIATE_TEST_SUITE_P(Ways, EndeDuringARun, ::testing::ValuesIn(endeCases),
                         quelvor::test::RowName());

TEST_F(frmStartTest, KeysThatMeanNoEndeDuringARunAreSwallowed)
{
    dir.write(u"job.txt"_s, "#AN#a@example.org\r\n#SE#\r\n");
    auto f = window();
    sleeper.onPause = [&](int) {
        // E without Alt is no shortcut, Space and the click aim at the send button, and Alt+S is
        // that button's own mnemonic. None may ask for the end or start a second run.
        QTest::keyClick(f->btnMailSend, Qt::Key_E);
        QTest::keyClick(f->btnMailSend, Qt::Key_Space);
        QTest::keyClick(f->btnMailSend, Qt::Key_S, Qt::AltModifier);
        QTest::mouseClick(f->btnMailSend, Qt::LeftButton);
    };
    f->start();
    f->btnMailSend_Click();
    EXPECT_TRUE(end.statuses.isEmpty());
    EXPECT_FALSE(f->endsAfterRun());
    EXPECT_EQ(f->windowTitle(), u"Quelvor"_s);
    EXPECT_EQ(delivered(), 1);
}

class StopDuringARun : public frmStartTest
{
protected:
    std::unique_ptr<frmStart> gestoppt()
    {
        Environment u = environment();
        // Reads the member at each call, so a test can raise the signal after the window is built.
        // 0 means that none has come.
        u.stopSignal = [this] { return signal; };
        return std::make_unique<frmStart>(std::move(u));
    }
    int signal = 0;
};

TEST_F(StopDuringARun, EndsAfterTheItemWithTheEndLinesAndSignsOff)
{
    dir.write(u"job.txt"_s, "#AN#a@example.org\r\n#BT#Eins\r\n#SE#\r\n#AN#b@example.org\r\n"
                            "#BT#Zwei\r\n#SE#\r\n#AN#c@example.org\r\n#BT#Drei\r\n#SE#\r\n");
    auto f = gestoppt();
    end.window = f.get();
    sleeper.onPause = [&](int n) {
        // Set in the pause after the second item: Zwei is already delivered and Drei is never
        // started. The status is 128 + 15 = 143.
        if (n == 2)
            signal = 15;
    };
    f->start();
    EXPECT_THROW(f->btnMailSend_Click(), ProgramEnded);
    EXPECT_EQ(end.statuses, QList<int>{143});
    EXPECT_EQ(delivered(), 2);
    // A session number of 0 shows that the run signed off before the program ended.
    EXPECT_EQ(mail.sess.SessionID(), 0);
    const QStringList t = texte(*f);
    EXPECT_EQ(t.mid(t.size() - 3),
              (QStringList{u"Senden Zwei"_s, u"Fertig..."_s, u"Programm beenden..."_s}));
    EXPECT_TRUE(box.boxes.isEmpty());
}

TEST_F(StopDuringARun, WhileIdleEndsAtOnceWithItsLine)
{
    auto f = gestoppt();
    end.window = f.get();
    f->start();
    f->stopRequested(); // a stray notice without a signal changes nothing
    EXPECT_TRUE(end.statuses.isEmpty());
    // With no run to wait for, the notice ends the program within the call: 128 + 1 = 129.
    signal = 1;
    f->stopRequested();
    EXPECT_EQ(end.statuses, QList<int>{129});
    EXPECT_EQ(end.lastLine, u"Programm beenden..."_s);
}

} // namespace
