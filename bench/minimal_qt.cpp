// The least a Qt Widgets program does at start: an application, one window shown, the event
// loop entered and left at once. The yardstick of the start-up comparison.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(599, 326);
    window.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
