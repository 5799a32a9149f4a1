/*
 * Implements the program's desktop seams with Qt and the C runtime: error reports, the process
 * end, the status echo and the wait pointer. Both kinds of message box take their title from
 * boxTitle, and the logging box merely passes one report to two others in turn. Text for the
 * standard streams goes through writeUtf8, which flushes each time and reports failure; only the
 * status echo acts on that result.
 */
#include "platform/ui/qt/DesktopSeams.h"

#include "core/Text.h"
#include "platform/ui/qt/ProcessStart.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#ifdef _WIN32
#include "platform/system/windows/ProcessEnd.h"
#endif

using namespace Qt::StringLiterals;

namespace quelvor::ui::qt {

namespace {
QString boxTitle(const QString& title)
{
    return title.isEmpty() ? QApplication::applicationName() : title;
}
} // namespace

void QtMessageBox::show(const QString& text, int style, const QString& title,
                        const QString& helpFile, qint32 helpContext)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(boxTitle(title));
    box.setText(text);
    // The mask leaves bits 4 to 6, so values in the low four bits do not affect the icon: 16 &
    // 0x70 is still 16.
    box.setIcon((style & 0x70) == MessageBox::Critical ? QMessageBox::Critical
                                                       : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    QPushButton* help = nullptr;
    if (!helpFile.isEmpty()) {
        help = box.addButton(u"&Hilfe"_s, QMessageBox::HelpRole);
        help->setToolTip(helpFile + u" (Kontext "_s + QString::number(helpContext) + u')');
    }
    // The help button opens the help file and leaves the box open.
    for (;;) {
        box.exec();
        // OK, Escape and the close box all end the loop; without a help button it runs exactly
        // once.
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

void LoggedMessageBox::show(const QString& text, int style, const QString& title,
                            const QString& helpFile, qint32 helpContext)
{
    m_log.show(text, style, title, helpFile, helpContext);
    m_screen.show(text, style, title, helpFile, helpContext);
}

void ImmediateEnd::endNow(int exitStatus)
{
    // _Exit does not flush the C streams, so buffered output would be lost without these two
    // calls.
    std::fflush(stdout);
    std::fflush(stderr);
    // At once: no further event handler, no destructors; the system closes the files.
#ifdef _WIN32
    system::terminateNow(exitStatus); // not even the DLLs' detach code
#endif
    std::_Exit(exitStatus);
}

void StdoutSink::writeLine(const QString& line)
{
    // The echo is a copy of the list: a reader that went away ends it, not the run.
    if (m_broken)
        return;
    // The first failed write sets m_broken for good, so later lines return before touching the
    // stream. Control characters are escaped first, so the newline added here is the only one in
    // the output line.
    if (!writeUtf8(stdout, escapeControls(line, Escape::KeepTab) + u'\n')) {
        m_broken = true;
        std::clearerr(stdout);
    }
}

void QtMousePointer::set(int pointer)
{
    // The QPointer becomes null when the window is destroyed, so a late call does nothing.
    if (!m_window)
        return;
    if (pointer == Wait)
        m_window->setCursor(Qt::WaitCursor);
    else
        m_window->unsetCursor();
}

} // namespace quelvor::ui::qt
