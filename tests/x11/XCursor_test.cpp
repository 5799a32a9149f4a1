// The cursor as the X server shows it, and a check that it tells the shapes apart.
#include "X11Session.h"
#include "XCursor.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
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

} // namespace quelvor::test

namespace {

using quelvor::test::session;
using quelvor::test::shownCursor;

QImage cursorOver(const QWidget& w)
{
    const QPoint c = w.mapToGlobal(w.rect().center());
    session().client(QStringLiteral("xdotool"),
                     {QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y())});
    QTest::qWait(100);
    return shownCursor(session().display());
}

TEST(XCursor, TellsTheWaitPointerFromTheArrow)
{
    QWidget arrow;
    arrow.setGeometry(50, 50, 200, 200);
    QWidget wait;
    wait.setGeometry(400, 50, 200, 200);
    wait.setCursor(Qt::WaitCursor);
    arrow.show();
    wait.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&arrow));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wait));

    const QImage overArrow = cursorOver(arrow);
    const QImage overWait = cursorOver(wait);
    ASSERT_FALSE(overArrow.isNull());
    EXPECT_NE(overArrow, overWait);
    EXPECT_EQ(cursorOver(arrow), overArrow);
}

} // namespace
