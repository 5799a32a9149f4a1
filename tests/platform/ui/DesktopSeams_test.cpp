/*
 * Checks the Qt classes behind the program's message boxes, mouse pointer and list box.
 * QtMessageBox::show blocks in an event loop of its own, so a timer started beforehand finds the
 * box, checks it and clicks its buttons; the test goes on after show returns. Small recorder
 * classes keep what the code under test does: opened URLs, the order of boxes, paints. The list
 * box tests run once for each painting mode, as the two differ in when the widget is brought up to
 * date.
 */
#include "DialogDriver.h"
#include "platform/ui/qt/DesktopSeams.h"
#include "platform/ui/qt/QtListBox.h"
#include "support/Eventually.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quelvor;

namespace {

// Takes the help file the box asks the desktop to open, instead of a browser.
class HelpViewer : public QObject
{
    Q_OBJECT

public:
    // The handler holds for the whole process and finds the slot by its name at run time, so open
    // has to stay a slot with this name and a QUrl parameter.
    HelpViewer() { QDesktopServices::setUrlHandler(u"file"_s, this, "open"); }
    // Gives file URLs back to the default handling for whatever runs next in this process.
    ~HelpViewer() override { QDesktopServices::unsetUrlHandler(u"file"_s); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Compares the whole label with its mnemonic mark, so the caller passes "&Hilfe", not "Hilfe". The
// button still belongs to the box; the result is null if no label matches.
QAbstractButton* buttonWithText(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

TEST(QtMessageBoxTest, HelpOpensTheHelpFileAndLeavesTheBoxOpen)
{
    HelpViewer viewer;
    QWidget window;
    ui::qt::QtMessageBox box(&window);
    // Counts the timer ticks that found the box on screen. The first one clicks the help button,
    // the second one clicks Ok, so the final value is 2.
    int shown = 0;
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // Null or not yet visible means there is nothing to check on this tick; the timer simply
        // tries again 5 ms later.
        auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!mb || !mb->isVisible())
            return;
        ++shown;
        // show gets no title here, so the application name takes its place.
        EXPECT_EQ(mb->windowTitle(), QApplication::applicationName());
        EXPECT_EQ(mb->icon(), QMessageBox::Critical);
        EXPECT_EQ(mb->text(), u"Sub MailSenden / Error: 32002, Zeile: MAPIMessages\r\nFehler"_s);
        QAbstractButton* help = buttonWithText(mb, u"&Hilfe"_s);
        ASSERT_NE(help, nullptr);
        // The help context appears in the tooltip, while the URL opened below is that of the file
        // alone.
        EXPECT_TRUE(help->toolTip().contains(u"4711"_s)) << help->toolTip().toStdString();
        if (shown == 1) {
            QTest::mouseClick(help, Qt::LeftButton);
            return;
        }
        // Back on screen after the help: the report is still there to be read.
        driver.stop();
        EXPECT_EQ(viewer.opened, QList<QUrl>{QUrl::fromLocalFile(u"/opt/quelvor/hilfe.html"_s)});
        QTest::mouseClick(mb->button(QMessageBox::Ok), Qt::LeftButton);
    });
    driver.start();
    box.show(u"Sub MailSenden / Error: 32002, Zeile: MAPIMessages\r\nFehler"_s, 16, QString(),
             u"/opt/quelvor/hilfe.html"_s, 4711);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(viewer.opened.size(), 1);
}

TEST(QtMessageBoxTest, WithoutHelpFileOnlyOk)
{
    QWidget window;
    ui::qt::QtMessageBox box(&window);
    // Has to be set up before show, which doesn't return until the click on Ok. The variable keeps
    // the timer alive for that time.
    auto driver = test::whenShown<QMessageBox>([&](QMessageBox* mb) {
        EXPECT_EQ(mb->buttons().size(), 1);
        EXPECT_EQ(mb->windowTitle(), u"Eigener Titel"_s);
        QTest::mouseClick(mb->button(QMessageBox::Ok), Qt::LeftButton);
    });
    box.show(u"Text"_s, 16, u"Eigener Titel"_s, QString(), 0);
}

// Standard error of this process, caught in a file for the time of one call.
template <typename Body> QString standardErrorOf(Body body)
{
    test::TempDir dir;
    const QString path = dir.file(u"stderr"_s);
    // Text still in the buffer belongs to earlier code and has to reach the real standard error,
    // not the file.
    std::fflush(stderr);
    // A second descriptor for the real standard error, needed to put it back. Once the file has
    // taken over STDERR_FILENO, its own descriptor can be closed, as the duplicate keeps the file
    // open.
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    body();
    // Must come before the switch back, or buffered output of body would land on the real standard
    // error and be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return QString::fromUtf8(test::readAll(path));
}

TEST(StderrMessageBoxTest, WritesTheReportWithItsHelpLine)
{
    ui::qt::StderrMessageBox box;
    const QString written = standardErrorOf([&] {
        box.show(u"Sub Verarbeitung / Error: 53, Zeile: Quelvor\r\nDatei nicht gefunden"_s, 16,
                 QString(), u"/opt/quelvor/hilfe.html"_s, 4711);
    });
    // The CR LF inside the text comes out as a plain LF, and the application name stands in for
    // the title that wasn't given. The help line has the file and, in brackets, the context.
    EXPECT_EQ(written, QApplication::applicationName() +
                           u": Sub Verarbeitung / Error: 53, Zeile: Quelvor\n"
                           "Datei nicht gefunden\n"
                           "Hilfe: /opt/quelvor/hilfe.html (4711)\n"_s);
}

TEST(StderrMessageBoxTest, NoHelpLineWithoutHelpFile)
{
    ui::qt::StderrMessageBox box;
    // The context 7 is left out, since it means nothing without a help file.
    const QString written = standardErrorOf([&] { box.show(u"x"_s, 16, u"T"_s, QString(), 7); });
    EXPECT_EQ(written, u"T: x\n"_s);
}

// Keeps, in one list shared by both, which box showed what.
class OrderedBox : public ui::MessageBox
{
public:
    // Keeps a reference to the caller's list, so the list must outlive the box.
    OrderedBox(QString name, QStringList& order) : m_name(std::move(name)), m_order(order) {}
    void show(const QString& text, int style, const QString&, const QString& helpFile,
              qint32 helpContext) override
    {
        // One entry for each call, such as "log Bericht 16 h.html 3". The title isn't recorded.
        m_order.append(m_name + u' ' + text + u' ' + QString::number(style) + u' ' + helpFile +
                       u' ' + QString::number(helpContext));
    }

private:
    QString m_name;
    QStringList& m_order;
};

TEST(LoggedMessageBoxTest, TheLogFirstThenTheScreen)
{
    QStringList order;
    OrderedBox log(u"log"_s, order);
    OrderedBox screen(u"screen"_s, order);
    ui::qt::LoggedMessageBox box(log, screen);
    box.show(u"Bericht"_s, 16, QString(), u"h.html"_s, 3);
    EXPECT_EQ(order, (QStringList{u"log Bericht 16 h.html 3"_s, u"screen Bericht 16 h.html 3"_s}));
}

TEST(QtMousePointerTest, WaitOverTheWindowOnly)
{
    QWidget window;
    QDialog dialog(&window);
    window.show();
    dialog.show();
    ui::qt::QtMousePointer pointer(&window);

    pointer.set(ui::MousePointer::Wait);
    EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
    // The dialog is a window of its own, so it doesn't inherit the cursor of its parent.
    EXPECT_EQ(dialog.cursor().shape(), Qt::ArrowCursor);
    // An override cursor would cover every window of the application, the dialog included. Null
    // shows that the window's own cursor was set.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    pointer.set(ui::MousePointer::Default);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(dialog.cursor().shape(), Qt::ArrowCursor);
}

class QtListBoxTest : public testing::TestWithParam<ui::qt::QtListBox::Painting>
{
protected:
    void SetUp() override
    {
        window.resize(599, 326);
        list->setGeometry(8, 8, 585, 264);
        window.show();
        // A window that isn't exposed yet gets no paints, which would spoil the paint counts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, quelvor::test::WindowTimeoutMs));
    }
    // A row counts as shown only if its whole rectangle lies inside the viewport; one cut off at
    // the edge doesn't.
    bool shown(int row) const
    {
        const QRect r = list->visualItemRect(list->item(row));
        return !r.isEmpty() && list->viewport()->rect().contains(r);
    }

    QWidget window;
    // The window owns the list and deletes it. box is declared after both, so it is built with a
    // finished list and destroyed before the list goes.
    QListWidget* list = new QListWidget(&window);
    ui::qt::QtListBox box{list, GetParam()};
};

TEST_P(QtListBoxTest, NewestLineStaysInView)
{
    for (int i = 1; i <= 25; ++i) {
        if (box.count() == 20)
            box.removeAt(0);
        box.append(u"03.12.1997 14:05:09 - Zeile "_s + QString::number(i));
        box.repaintNow();
    }
    // The deferred mode needs a pass through the event loop before the view has followed; AtOnce
    // has to be right without it.
    if (GetParam() == ui::qt::QtListBox::Painting::Deferred)
        QCoreApplication::processEvents();
    ASSERT_EQ(box.count(), 20);
    // If all rows fitted, the last one would be in view without any scrolling and the check below
    // would prove nothing.
    EXPECT_TRUE(list->verticalScrollBar()->maximum() > 0) << "the list shows all 20 lines";
    EXPECT_TRUE(shown(19));
    EXPECT_FALSE(shown(0));
}

TEST_P(QtListBoxTest, AHugeLineShowsItsStartAndKeepsItsWholeText)
{
    const QString huge = u"03.12.1997 14:05:09 - Senden "_s + QString(4 * 1024 * 1024, u'x');
    box.append(huge);
    box.append(u"kurz"_s);
    box.repaintNow();
    QCoreApplication::processEvents();
    ASSERT_EQ(box.count(), 2);
    const QString shown = list->item(0)->text();
    // The limit includes the ellipsis, so the row shows ShownCharacters - 1 characters of the
    // text; chopped(1) takes the ellipsis off for the comparison.
    EXPECT_EQ(shown.size(), ui::qt::QtListBox::ShownCharacters);
    EXPECT_TRUE(shown.endsWith(u"…"_s));
    EXPECT_TRUE(huge.startsWith(shown.chopped(1)));
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), huge);
    EXPECT_EQ(list->item(1)->text(), u"kurz"_s);
    // A short line has no second copy, so code that reads UserRole has to fall back on text().
    EXPECT_FALSE(list->item(1)->data(Qt::UserRole).isValid());
}

// Counts the paints a widget gets.
class PaintCounter : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // The base class returns false, so the event still reaches the widget: paints are counted,
        // not swallowed.
        return QObject::eventFilter(watched, event);
    }

public:
    int paints = 0;
};

TEST_P(QtListBoxTest, PaintsAtOnceOnlyWhenSomeoneSees)
{
    // Works off the paints left from showing the window, so that the count starts from nothing.
    QCoreApplication::processEvents();
    PaintCounter counter;
    // A list view paints its rows on the viewport; a filter on the list itself would miss them.
    list->viewport()->installEventFilter(&counter);
    for (int i = 1; i <= 5; ++i) {
        box.append(u"Zeile "_s + QString::number(i));
        // The loop never goes through the event loop. Only paints made inside the call are
        // counted, five for five lines in AtOnce; updates that are merely scheduled don't show up.
        box.repaintNow();
    }
    // Offscreen nobody sees the pixels: the run pays for none of them.
    if (GetParam() == ui::qt::QtListBox::Painting::AtOnce)
        EXPECT_EQ(counter.paints, 5);
    else
        EXPECT_EQ(counter.paints, 0);
    list->viewport()->removeEventFilter(&counter);
}

INSTANTIATE_TEST_SUITE_P(Painting, QtListBoxTest,
                         testing::Values(ui::qt::QtListBox::Painting::AtOnce,
                                         ui::qt::QtListBox::Painting::Deferred),
                         [](const testing::TestParamInfo<ui::qt::QtListBox::Painting>& info) {
                             // Replaces the index in the test name with a readable word, which has
                             // to be unique within the suite.
                             return info.param == ui::qt::QtListBox::Painting::AtOnce
                                        ? std::string("AtOnce")
                                        : std::string("Deferred");
                         });

} // namespace

#include "DesktopSeams_test.moc"
