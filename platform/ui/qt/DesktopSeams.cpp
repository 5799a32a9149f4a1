#include "platform/ui/qt/DesktopSeams.h"

#include "core/Text.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace quelvor::ui {

namespace {
void writeUtf8(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString boxTitle(const QString& title)
{
    return title.isEmpty() ? QApplication::applicationName() : title;
}
} // namespace

void QtMessageBox::show(const QString& text, int style, const QString& title,
                        const QString& helpFile, qint32 helpContext)
{
    Q_UNUSED(helpContext);
    QMessageBox box(m_parent);
    box.setWindowTitle(boxTitle(title));
    box.setText(text);
    box.setIcon((style & 0x70) == MessageBox::Critical ? QMessageBox::Critical
                                                       : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    QPushButton* help = nullptr;
    if (!helpFile.isEmpty())
        help = box.addButton(u"&Hilfe"_s, QMessageBox::HelpRole);
    // The help button opens the help file and leaves the box open.
    for (;;) {
        box.exec();
        if (!help || box.clickedButton() != help)
            break;
        QDesktopServices::openUrl(QUrl::fromLocalFile(helpFile));
    }
}

void StderrMessageBox::show(const QString& text, int style, const QString& title,
                            const QString& helpFile, qint32 helpContext)
{
    Q_UNUSED(style);
    QString report = boxTitle(title) + u": "_s + QString(text).replace(u"\r\n"_s, u"\n"_s);
    if (!helpFile.isEmpty())
        report += u"\nHilfe: "_s + helpFile + u" ("_s + QString::number(helpContext) + u')';
    writeUtf8(stderr, report + u'\n');
}

void ImmediateEnd::endNow(int exitStatus)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // At once: no further event handler, no destructors; the system closes the files.
    std::_Exit(exitStatus);
}

void StdoutSink::writeLine(const QString& line)
{
    writeUtf8(stdout, escapeControls(line, Escape::KeepTab) + u'\n');
}

void QtMousePointer::set(int pointer)
{
    if (pointer == Wait) {
        if (!QApplication::overrideCursor())
            QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
}

} // namespace quelvor::ui
