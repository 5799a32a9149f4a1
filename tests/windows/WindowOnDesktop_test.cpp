// The window under Qt's windows platform on a Windows desktop (Wine's, on an X server), with
// real key presses through SendInput and the mail controls over the recording mapi32.dll
// beside this program: the places of the table, the captions and their access keys, the tab
// order, the status list as a run fills it, the wait pointer and the end.
#include "app/frmStart.h"
#include "platform/mapi/windows/MapiControls.h"
#include "platform/ui/qt/DesktopSeams.h"
#include "settings/Initialisierung.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "windows/KeyPresses.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeySequence>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>
#include <windows.h>

using namespace quelvor;
using namespace Qt::StringLiterals;
using quelvor::test::keys::type;

namespace {

const QByteArray ThreeItems = "#AN#a@example.org\r\n#BT#Eins\r\n#SE#\r\n"
                              "#AN#b@example.org\r\n#BT#Zwei\r\n#SE#\r\n"
                              "#AN#c@example.org\r\n#BT#Drei\r\n#SE#\r\n";

const QString Stamp = u"03.12.1997 14:05:09 - "_s;

// Far beyond what a window takes to show on a busy machine; a wait ends when its condition
// holds.
constexpr int WaitLimitMs = 60000;

// Handles events until the condition holds; false once the limit has passed without.
template <typename Condition> bool eventually(Condition condition, int limitMs = WaitLimitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        ::Sleep(10);
    }
    return true;
}

QString callLog()
{
    return QCoreApplication::applicationDirPath() + u"/mapi-calls.txt"_s;
}

// The calls the recording library wrote down, by name.
QStringList calls()
{
    QStringList names;
    if (!QFile::exists(callLog()))
        return names;
    for (const QString& line : test::readLines(callLog()))
        names.append(line.section(u' ', 0, 0));
    return names;
}

QStringList lines(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

bool isSystemCursor(HCURSOR cursor, const wchar_t* name)
{
    return cursor && cursor == ::LoadCursorW(nullptr, name);
}

class WindowOnDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(callLog());
        dir.write(u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailSend=1\r\n");
        dir.write(u"job.txt"_s, ThreeItems);
    }

    void open(const QString& arguments = {})
    {
        window = std::make_unique<frmStart>(Environment{clock, pause, box, end, pointer, nullptr,
                                                        sess, mess, dir.path(), arguments, true});
        pointer.setWindow(window.get());
        window->start();
        ASSERT_TRUE(eventually([&] {
            return window->isActiveWindow() && ::GetForegroundWindow() == hwnd();
        })) << "the window did not become the active one";
    }

    HWND hwnd() const { return reinterpret_cast<HWND>(window->winId()); }

    test::TempDir dir;
    test::FixedClock clock;
    test::CountingSleeper pause; // the pause after each item hands the test the busy thread
    test::RecordingBox box;
    test::RecordingEnd end;
    ui::qt::QtMousePointer pointer;
    mapi::windows::SimpleMapi api;
    mapi::windows::MapiSystem system{api};
    mapi::MapiSession sess{system};
    mapi::MapiMessages mess{system};
    std::unique_ptr<frmStart> window;
};

TEST_F(WindowOnDesktop, HasThePlacesAndCaptionsOfTheTable)
{
    open();
    // What Windows itself says of the top-level window: its client area, where it stands on
    // the screen, and its caption.
    RECT client{};
    ASSERT_TRUE(::GetClientRect(hwnd(), &client));
    EXPECT_EQ(QSize(client.right - client.left, client.bottom - client.top), QSize(599, 326));
    POINT origin{0, 0};
    ::ClientToScreen(hwnd(), &origin);
    EXPECT_EQ(QPoint(origin.x, origin.y), QPoint(6, 104));
    wchar_t caption[64] = {};
    ::GetWindowTextW(hwnd(), caption, int(std::size(caption)));
    EXPECT_EQ(QString::fromWCharArray(caption), u"Quelvor"_s);
    RECT frame{};
    ::GetWindowRect(hwnd(), &frame);
    EXPECT_GT(frame.right - frame.left, 599) << "a window without a frame";

    struct Control
    {
        QWidget* widget;
        QRect place;
        QString caption;
        QKeySequence accessKey;
    };
    const Control table[] = {
        {window->lstStatus, QRect(8, 8, 585, 264), {}, {}},
        {window->btnMailSend, QRect(8, 288, 89, 25), u"Mail &senden"_s,
         QKeySequence(Qt::ALT | Qt::Key_S)},
        {window->btnEnde, QRect(112, 288, 89, 25), u"&Ende"_s, QKeySequence(Qt::ALT | Qt::Key_E)},
    };
    for (const Control& c : table) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(QRect(c.widget->mapTo(window.get(), QPoint(0, 0)), c.widget->size()), c.place);
        EXPECT_TRUE(c.widget->isVisible());
        if (const auto* button = qobject_cast<QPushButton*>(c.widget)) {
            EXPECT_EQ(button->text(), c.caption);
            EXPECT_EQ(QKeySequence::mnemonic(button->text()), c.accessKey);
        }
    }

    // The start line and the reading line are there when the window shows.
    const QStringList shown = lines(window->lstStatus);
    ASSERT_EQ(shown.size(), 2) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith(Stamp + u"Start Quelvor V "_s)) << shown[0].toStdString();
    EXPECT_EQ(shown[1], Stamp + u"Lesen "_s + settingsFilePath(dir.path()) + u'.');
    EXPECT_EQ(window->lstStatus->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(calls().isEmpty()) << "without /S nothing is sent";
}

TEST_F(WindowOnDesktop, TabGoesFromSendToEndeToTheListAndBack)
{
    open();
    // The window before this one, just gone, can still pull the focus away for a moment.
    EXPECT_TRUE(eventually([&] { return QApplication::focusWidget() == window->btnMailSend; }))
        << "the send button has the focus when the window shows";
    for (QWidget* next :
         {static_cast<QWidget*>(window->btnEnde), static_cast<QWidget*>(window->lstStatus),
          static_cast<QWidget*>(window->btnMailSend)}) {
        type(VK_TAB);
        EXPECT_TRUE(eventually([&] { return QApplication::focusWidget() == next; }))
            << "Tab should reach " << next->objectName().toStdString();
    }
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_TRUE(end.statuses.isEmpty());
}

TEST_F(WindowOnDesktop, AltSRunsTheJobUnderTheWaitPointerAndEnterThenEnds)
{
    open();
    // The pointer over the list, where the window's pointer shows.
    const QPoint middle = window->mapToGlobal(QPoint(300, 140));
    ::SetCursorPos(middle.x(), middle.y());
    QList<int> linesAtPause;
    QList<bool> waitAtPause;
    pause.onPause = [&](int) {
        linesAtPause.append(window->lstStatus->count());
        waitAtPause.append(window->cursor().shape() == Qt::WaitCursor &&
                           isSystemCursor(::GetCursor(), IDC_WAIT));
    };
    type('S', true);
    ASSERT_TRUE(eventually([&] { return pause.pauses.size() == 3 && !window->inRun(); }));
    // Start, reading, "Verarbeitung gestartet..." and one "Senden" line per item so far.
    EXPECT_EQ(linesAtPause, (QList<int>{4, 5, 6}));
    EXPECT_EQ(waitAtPause, (QList<bool>{true, true, true}));
    EXPECT_EQ(
        lines(window->lstStatus).mid(2),
        (QStringList{Stamp + u"Verarbeitung gestartet..."_s, Stamp + u"Senden Eins"_s,
                     Stamp + u"Senden Zwei"_s, Stamp + u"Senden Drei"_s, Stamp + u"Fertig..."_s}));
    EXPECT_EQ(calls().count(u"MAPISendMailW"_s), 3) << calls().join(u' ').toStdString();
    EXPECT_NE(window->cursor().shape(), Qt::WaitCursor);
    EXPECT_TRUE(eventually([] { return isSystemCursor(::GetCursor(), IDC_ARROW); }))
        << "the default pointer is back";
    EXPECT_EQ(QApplication::focusWidget(), window->btnEnde);

    type(VK_RETURN);
    ASSERT_TRUE(eventually([&] { return !end.statuses.isEmpty(); }));
    EXPECT_EQ(end.statuses, QList<int>{0});
    EXPECT_EQ(lines(window->lstStatus).last(), Stamp + u"Programm beenden..."_s);
    EXPECT_TRUE(box.boxes.isEmpty());
}

TEST_F(WindowOnDesktop, AltEEndsWithoutARun)
{
    open();
    type('E', true);
    ASSERT_TRUE(eventually([&] { return !end.statuses.isEmpty(); }));
    EXPECT_EQ(end.statuses, QList<int>{0});
    EXPECT_EQ(lines(window->lstStatus).mid(2), QStringList{Stamp + u"Programm beenden..."_s});
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(WindowOnDesktop, UnattendedRunEndsByItself)
{
    open(u"/S"_s);
    ASSERT_TRUE(eventually([&] { return !end.statuses.isEmpty(); }));
    EXPECT_EQ(end.statuses, QList<int>{0});
    EXPECT_EQ(lines(window->lstStatus).mid(2),
              (QStringList{Stamp + u"Verarbeitung gestartet..."_s, Stamp + u"Senden Eins"_s,
                           Stamp + u"Senden Zwei"_s, Stamp + u"Senden Drei"_s,
                           Stamp + u"Fertig..."_s, Stamp + u"Programm beenden..."_s}));
    const QStringList made = calls();
    EXPECT_EQ(made.count(u"MAPILogon"_s), 1);
    EXPECT_EQ(made.count(u"MAPISendMailW"_s), 3);
    EXPECT_EQ(made.last(), u"MAPILogoff"_s);
}

} // namespace
