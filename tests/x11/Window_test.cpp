// The window as a person sees it on an X server with a window manager: the pixels the server
// holds while a run keeps the thread busy, the places after the window manager resized it,
// the pointer over the window and over the send dialog, and the close box during a run.
#include "Activation.h"
#include "ModalDriver.h"
#include "WindowReport.h"
#include "X11Session.h"
#include "XCursor.h"
#include "app/FormSupport.h"
#include "app/frmStart.h"
#include "platform/ui/qt/DesktopSeams.h"
#include "platform/ui/qt/QtMailUi.h"
#include "platform/ui/qt/SendDialog.h"
#include "support/Eventually.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;
using test::inkedLines;
using test::session;

namespace {

// What the X server shows at a place of the screen, read back from it.
QImage onScreen(const QWidget* widget, const QRect& area)
{
    const QPoint origin = widget->mapToGlobal(area.topLeft());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), area.width(), area.height())
        .toImage();
}

QByteArray items(int n)
{
    QByteArray job;
    for (int i = 1; i <= n; ++i)
        job += "#AN#a@example.org\r\n#BT#Posten " + QByteArray::number(i) + "\r\n#SE#\r\n";
    return job;
}

class WindowOnX : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailSend=1\r\n"
                                    "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n");
    }

    void open(const QString& arguments = {})
    {
        mail.configure(dir);
        window = std::make_unique<frmStart>(Environment{clock, pause, box, end, pointer, nullptr,
                                                        mail.sess, mail.mess, dir.path(), arguments,
                                                        true});
        end.window = window.get();
        pointer.setWindow(window.get());
        window->start();
        ASSERT_TRUE(test::becomesActive(window.get()));
    }

    QString windowId() const { return QString::number(window->winId()); }
    QStringList outbox() const
    {
        return QDir(dir.file(u"Postausgang/new"_s)).entryList(QDir::Files);
    }

    test::TempDir dir;
    test::FixedClock clock;
    test::CountingSleeper pause; // the pause after each item hands the test the busy thread
    test::RecordingBox box;
    test::EndAfterLastLine end;
    ui::qt::QtMousePointer pointer;
    test::WindowMail mail{clock};
    std::unique_ptr<frmStart> window;
};

TEST_F(WindowOnX, EachLineShowsWhileTheRunHoldsTheThread)
{
    dir.write(u"job.txt"_s, items(3));
    open();
    QList<int> written;
    QList<int> shown;
    pause.onPause = [&](int) {
        QWidget* view = window->lstStatus->viewport();
        written.append(window->lstStatus->count());
        shown.append(inkedLines(onScreen(view, view->rect()), QRect(QPoint(), view->size())));
    };
    window->btnMailSend_Click();
    // Start, reading, "Verarbeitung gestartet..." and one "Senden" line per item so far.
    EXPECT_EQ(written, (QList<int>{4, 5, 6}));
    EXPECT_EQ(shown, written);
}

TEST_F(WindowOnX, TheNewestLineStaysInView)
{
    dir.write(u"job.txt"_s, items(22));
    open();
    bool checked = false;
    pause.onPause = [&](int n) {
        if (n != 22)
            return;
        // The 25th line of the run: the list holds the last 20, more than it can show.
        QListWidget* list = window->lstStatus;
        ASSERT_EQ(list->count(), 20);
        const QRect newest = list->visualItemRect(list->item(19));
        EXPECT_TRUE(list->viewport()->rect().contains(newest)) << newest.y();
        EXPECT_FALSE(list->viewport()->rect().contains(list->visualItemRect(list->item(0))));
        EXPECT_EQ(inkedLines(onScreen(list->viewport(), newest), QRect(QPoint(), newest.size())),
                  1);
        checked = true;
    };
    window->btnMailSend_Click();
    EXPECT_TRUE(checked);
}

TEST_F(WindowOnX, OpensWithThePlacesOfTheTable)
{
    open();
    EXPECT_EQ(session().geometry(windowId()), QRect(6, 104, 599, 326));
    EXPECT_EQ(window->lstStatus->geometry(), QRect(8, 8, 585, 264));
    EXPECT_EQ(window->btnMailSend->geometry(), QRect(8, 288, 89, 25));
    EXPECT_EQ(window->btnEnde->geometry(), QRect(112, 288, 89, 25));
}

TEST_F(WindowOnX, ResizedByTheWindowManager)
{
    open();
    session().client(u"xdotool"_s, {u"windowsize"_s, windowId(), u"800"_s, u"500"_s});
    ASSERT_TRUE(test::eventually([&] { return window->size() == QSize(800, 500); }))
        << window->width() << "x" << window->height();
    EXPECT_EQ(window->lstStatus->geometry(), QRect(8, 8, 786, 438));
    EXPECT_EQ(window->btnMailSend->geometry(), QRect(8, 462, 89, 25));
    EXPECT_EQ(window->btnEnde->geometry(), QRect(112, 462, 89, 25));
    // The caption is there on the screen, at the bottom left.
    EXPECT_TRUE(test::eventually([&] {
        return inkedLines(onScreen(window->btnEnde, window->btnEnde->rect()),
                          QRect(QPoint(), window->btnEnde->size())) > 0;
    }));

    // Smaller than the smallest size the window allows: both buttons stay whole.
    session().client(u"xdotool"_s, {u"windowsize"_s, windowId(), u"60"_s, u"40"_s});
    EXPECT_TRUE(test::eventually([&] {
        return session().geometry(windowId()).size() == window->minimumSize() &&
               window->size() == window->minimumSize();
    })) << window->width()
        << "x" << window->height();
    for (QPushButton* b : {window->btnMailSend, window->btnEnde})
        EXPECT_TRUE(window->rect().contains(b->geometry())) << b->objectName().toStdString();
}

QImage cursorAt(const QWidget* widget, QPoint at)
{
    return test::cursorAtScreenPoint(widget->mapToGlobal(at));
}

TEST_F(WindowOnX, WaitPointerOverTheWindowNotOverTheDialog)
{
    dir.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailSend=0\r\n"
                                "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n");
    dir.write(u"job.txt"_s, items(1));
    ui::qt::QtMailUi mailUi(nullptr);
    open();
    mailUi = ui::qt::QtMailUi(window.get());
    mail.system.setUi(&mailUi);
    const QImage arrow = cursorAt(window.get(), window->lstStatus->geometry().center());

    bool checked = false;
    test::ModalDriver driver([&](ui::qt::SendDialog* dialog) {
        // Beside the window, so that both can be pointed at.
        const QPoint beside = window->geometry().topRight() + QPoint(40, 0);
        dialog->move(beside);
        EXPECT_TRUE(test::eventually([&] { return dialog->pos() == beside; }));
        // Over a button of the dialog: the fields have their text cursor.
        QWidget* send = dialog->findChild<QPushButton*>(u"sendButton"_s);
        const QPoint onSend = send->mapTo(dialog, send->rect().center());
        EXPECT_EQ(cursorAt(dialog, onSend), arrow);
        EXPECT_NE(cursorAt(window.get(), window->lstStatus->geometry().center()), arrow);
        EXPECT_EQ(cursorAt(dialog, onSend), arrow);
        checked = true;
        dialog->activateWindow();
        EXPECT_TRUE(test::eventually([&] { return dialog->isActiveWindow(); }));
        session().key(u"alt+s"_s);
    });
    window->btnMailSend_Click();
    EXPECT_TRUE(checked);
    EXPECT_EQ(outbox().size(), 1);
    EXPECT_EQ(cursorAt(window.get(), window->lstStatus->geometry().center()), arrow);
}

TEST_F(WindowOnX, CloseBoxDuringARunEndsAfterFertig)
{
    dir.write(u"job.txt"_s, items(2));
    open();
    // Sees the close request arrive, and lets it on to the window.
    struct CloseSeen : QObject
    {
        bool seen = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            seen = seen || event->type() == QEvent::Close;
            return QObject::eventFilter(watched, event);
        }
    } close;
    window->installEventFilter(&close);
    pause.onPause = [&](int n) {
        if (n != 1)
            return;
        // openbox closes the window it holds active: this one, also in the middle of the run.
        ASSERT_TRUE(test::becomesActive(window.get()));
        test::EventTrail trail(window.get());
        session().key(u"alt+F4"_s);
        // The request reaches the program during the run, however busy the machine.
        EXPECT_TRUE(test::eventually([&] { return close.seen; }, test::WindowTimeoutMs))
            << test::report(window.get(), &trail);
    };
    window->btnMailSend_Click();
    EXPECT_EQ(outbox().size(), 2);
    EXPECT_EQ(end.statuses, QList<int>{0});
    EXPECT_EQ(end.lastLine, u"Fertig..."_s);
    EXPECT_TRUE(window->isVisible());
}

} // namespace
