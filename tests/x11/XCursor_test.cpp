// The cursor as the X server shows it, and a check that it tells the shapes apart.
#include "WindowReport.h"
#include "X11Session.h"
#include "XCursor.h"
#include "support/Eventually.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>

// Xlib last: its macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace quelvor::test {

QImage shownCursor(const QString& display)
{
    Display* d = XOpenDisplay(display.toLocal8Bit().constData());
    if (!d)
        return {};
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    QImage image;
    if (XFixesQueryExtension(d, &event, &error) && XFixesQueryVersion(d, &major, &minor)) {
        if (XFixesCursorImage* c = XFixesGetCursorImage(d)) {
            image = QImage(c->width, c->height, QImage::Format_ARGB32);
            for (int y = 0; y < c->height; ++y)
                for (int x = 0; x < c->width; ++x)
                    image.setPixel(x, y, QRgb(c->pixels[y * c->width + x]));
            XFree(c);
        }
    }
    XCloseDisplay(d);
    return image;
}

QImage cursorAtScreenPoint(QPoint point, int timeoutMs)
{
    // The server keeps the pointer on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    point = QPoint(std::clamp(point.x(), screen.left(), screen.right()),
                   std::clamp(point.y(), screen.top(), screen.bottom()));
    const QString x = QString::number(point.x());
    const QString y = QString::number(point.y());
    session().client(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), x, y});
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (clock.elapsed() > timeoutMs)
            return {};
        const QString where =
            session().client(QStringLiteral("xdotool"),
                             {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
        if (where.contains(QStringLiteral("X=") + x + u'\n') &&
            where.contains(QStringLiteral("Y=") + y + u'\n'))
            break;
        QTest::qWait(20);
    }
    // The pointer is there; Qt then sets the cursor of the widget below it as it handles the
    // pointer's entry. The picture once it repeats, or after a second the last one: an
    // animated cursor never repeats.
    QImage last = shownCursor(session().display());
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) {
        QTest::qWait(30);
        const QImage now = shownCursor(session().display());
        if (!now.isNull() && now == last)
            return now;
        last = now;
    }
    return last;
}

} // namespace quelvor::test

namespace {

using quelvor::test::session;
using quelvor::test::shownCursor;

QImage cursorOver(const QWidget& w)
{
    return quelvor::test::cursorAtScreenPoint(w.mapToGlobal(w.rect().center()));
}

TEST(XCursor, TellsTheWaitPointerFromTheArrow)
{
    QWidget arrow;
    arrow.setGeometry(50, 50, 200, 200);
    QWidget wait;
    wait.setGeometry(400, 50, 200, 200);
    wait.setCursor(Qt::WaitCursor);
    // One after the other: each is on the screen before the next is asked for.
    arrow.show();
    ASSERT_TRUE(quelvor::test::exposed(&arrow));
    wait.show();
    ASSERT_TRUE(quelvor::test::exposed(&wait));

    const QImage overArrow = cursorOver(arrow);
    const QImage overWait = cursorOver(wait);
    ASSERT_FALSE(overArrow.isNull());
    EXPECT_NE(overArrow, overWait);
    EXPECT_EQ(cursorOver(arrow), overArrow);
}

} // namespace
