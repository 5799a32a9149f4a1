#include "app/frmStart.h"

#include "mail/ErrorReport.h"
#include "mail/Verarbeitung.h"
#include "platform/system/StopSignals.h"
#include "platform/ui/qt/BlockedCloseWatcher.h"
#include "platform/ui/qt/InputBlocker.h"
#include "platform/ui/qt/ScreenFit.h"
#include "settings/Initialisierung.h"
#include "util/TextHelfer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <utility>

using namespace Qt::StringLiterals;

// The icon lives in the static library's resources, which nothing else would pull in.
static void loadResources()
{
    Q_INIT_RESOURCE(quelvor);
}

namespace quelvor {

namespace {
// The places of the table at the window's first size, 599 x 326: the list ends 6 pixels
// short of the right edge and 54 above the bottom, the buttons stand 38 above it.
constexpr int Margin = 8;
constexpr int ListRight = 6;
constexpr int ListBottom = 54;
constexpr int ButtonBottom = 38;
constexpr QSize ButtonSize{89, 25};
constexpr int EndButtonLeft = 112;
// Both buttons whole, and a list of a few lines.
constexpr QSize MinimumSize{EndButtonLeft + ButtonSize.width() + Margin, 110};

// The run's lines, each after a look at what waits between two steps.
class StatusBetweenSteps : public Status
{
public:
    StatusBetweenSteps(Status& status, frmStart& window) : m_status(status), m_window(window) {}
    void StatusAusgabe(const QString& text) override
    {
        m_window.betweenSteps();
        m_status.StatusAusgabe(text);
    }

private:
    Status& m_status;
    frmStart& m_window;
};
} // namespace

bool isUnattended(const QString& arguments)
{
    return InGross(arguments).indexOf(u"/S"_s) >= 0;
}

frmStart::frmStart(Environment environment, QWidget* parent)
    : QWidget(parent), m_environment(std::move(environment))
{
    setObjectName(u"frmStart"_s);
    setWindowTitle(u"Quelvor"_s);
    loadResources();
    setWindowIcon(QIcon(u":/quelvor.png"_s));
    setMinimumSize(MinimumSize);
    setGeometry(6, 104, 599, 326);
    // Where the table's places do not fit (a large scale factor, a small screen), the
    // window shrinks into the screen; the list follows, the buttons stay whole.
    ui::qt::fitOnScreen(this);

    lstStatus = new QListWidget(this);
    lstStatus->setObjectName(u"lstStatus"_s);
    lstStatus->setSelectionMode(QAbstractItemView::ExtendedSelection);

    btnMailSend = new QPushButton(u"Mail &senden"_s, this);
    btnMailSend->setObjectName(u"btnMailSend"_s);

    btnEnde = new QPushButton(u"&Ende"_s, this);
    btnEnde->setObjectName(u"btnEnde"_s);
    arrange(size());

    // Enter presses the focused button, as Space does.
    for (QPushButton* b : {btnMailSend, btnEnde}) {
        b->setAutoDefault(true);
        b->setFocusPolicy(Qt::StrongFocus);
    }
    setTabOrder(btnMailSend, btnEnde);
    setTabOrder(btnEnde, lstStatus);
    btnMailSend->setFocus();

    connect(btnMailSend, &QPushButton::clicked, this, &frmStart::btnMailSend_Click);
    connect(btnEnde, &QPushButton::clicked, this, &frmStart::btnEnde_Click);

    m_listBox = std::make_unique<ui::qt::QtListBox>(
        lstStatus, m_environment.display ? ui::qt::QtListBox::Painting::AtOnce
                                         : ui::qt::QtListBox::Painting::Deferred);
    m_status = std::make_unique<StatusList>(*m_listBox, m_environment.clock, m_environment.echo);
}

frmStart::~frmStart() = default;

void frmStart::start()
{
    Form_Load();
    show();
    // A close request while a dialog of the mail system is open is not lost either.
    if (m_environment.display)
        m_closeWatcher = std::make_unique<ui::qt::BlockedCloseWatcher>(this, [this] {
            if (m_inRun && !m_closeRequested) {
                m_closeRequested = true;
                showEndAfterRun();
            }
        });
    activateWindow();
    if (m_environment.display)
        raise();
    QTimer::singleShot(m_environment.activationGrace, this, [this] {
        if (!m_activated)
            Form_Activate();
    });
}

void frmStart::Form_Load()
{
    m_settings = Initialisierung(*m_status, m_environment.programFolder);
}

void frmStart::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        m_activated = true;
        Form_Activate();
    }
}

void frmStart::Form_Activate()
{
    if (!isUnattended(m_environment.arguments))
        return;
    // Queued: the run must not start inside the activation's event handling.
    QTimer::singleShot(0, this, &frmStart::unattendedRun);
}

void frmStart::unattendedRun()
{
    if (m_inRun)
        return;
    m_endStepFollows = true;
    btnMailSend_Click();
    btnEnde_Click();
}

void frmStart::btnMailSend_Click()
{
    // A click or activation that reaches the window during a run starts nothing.
    if (m_inRun)
        return;
    m_inRun = true;
    {
        ui::qt::InputBlocker lock(
            this, [this](QWidget* target, QEvent* event) { duringRun(target, event); });
        m_environment.pointer.set(ui::MousePointer::Wait);
        StatusBetweenSteps status(*m_status, *this);
        Run run{status,
                m_settings,
                m_environment.MAPISess,
                m_environment.MAPIMess,
                m_environment.sleeper,
                m_environment.messageBox,
                m_environment.ende,
                m_environment.programFolder};
        Verarbeitung(run);
        m_environment.pointer.set(ui::MousePointer::Default);
    }
    m_status->StatusAusgabe(u"Fertig..."_s);
    btnEnde->setFocus();
    m_inRun = false;
    if (const int signal = pendingStop()) {
        m_status->StatusAusgabe(u"Programm beenden..."_s);
        m_environment.ende.endNow(system::stopExitStatus(signal));
        return;
    }
    // The unattended run's end step comes next and ends with "runProgram beenden..." anyway.
    if (m_endStepFollows)
        return;
    if (std::exchange(m_endeNachLauf, false)) {
        m_closeRequested = false;
        btnEnde_Click();
    } else if (std::exchange(m_closeRequested, false)) {
        m_environment.ende.endNow(0);
    }
}

void frmStart::btnEnde_Click()
{
    m_status->StatusAusgabe(u"Programm beenden..."_s);
    m_environment.ende.endNow(0);
}

void frmStart::closeEvent(QCloseEvent* event)
{
    if (m_inRun) {
        event->ignore();
        m_closeRequested = true;
        showEndAfterRun();
        return;
    }
    event->accept();
    m_environment.ende.endNow(0);
}

int frmStart::pendingStop() const
{
    return m_environment.stopSignal ? m_environment.stopSignal() : 0;
}

void frmStart::stopRequested()
{
    const int signal = pendingStop();
    if (!signal)
        return;
    if (m_inRun) {
        showEndAfterRun();
        return;
    }
    m_status->StatusAusgabe(u"Programm beenden..."_s);
    m_environment.ende.endNow(system::stopExitStatus(signal));
}

void frmStart::betweenSteps()
{
    // Input that waits is looked at here, between two items, never inside one: the blocker
    // swallows it, noting an Ende, and the window shows at once that it was taken. Without
    // a screen there is no input, and the stop is read without the event loop.
    if (m_environment.display)
        QCoreApplication::processEvents();
    if (const int signal = pendingStop())
        stopRun(signal);
}

void frmStart::stopRun(int signal)
{
    // The item before was submitted and paused after; the session it ran in is closed
    // cleanly, as at the end of the job file.
    try {
        if (m_environment.MAPISess.SessionID() != 0)
            m_environment.MAPISess.SignOff();
    } catch (const Error& e) {
        reportError(u"Sub Verarbeitung / Error:"_s, e, m_environment.messageBox,
                    m_environment.ende);
    }
    m_environment.pointer.set(ui::MousePointer::Default);
    m_status->StatusAusgabe(u"Fertig..."_s);
    m_status->StatusAusgabe(u"Programm beenden..."_s);
    m_environment.ende.endNow(system::stopExitStatus(signal));
    // A test's end returns: nothing more of the run may happen.
    throw ProgramEnded{};
}

void frmStart::duringRun(QWidget* target, QEvent* event)
{
    if (meansEnde(target, event) && !m_endeNachLauf) {
        m_endeNachLauf = true;
        showEndAfterRun();
    }
}

bool frmStart::meansEnde(QWidget* target, QEvent* event) const
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        return target == btnEnde && mouse->button() == Qt::LeftButton &&
               btnEnde->rect().contains(mouse->position().toPoint());
    }
    case QEvent::Shortcut:
        return target == btnEnde;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_E && key->modifiers() == Qt::AltModifier)
            return true;
        const bool press = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return ||
                           key->key() == Qt::Key_Enter;
        return target == btnEnde && press &&
               (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    }
    default:
        return false;
    }
}

void frmStart::showEndAfterRun()
{
    btnEnde->setDown(true);
    setWindowTitle(pendingStop() ? u"Quelvor \u2013 endet nach diesem Posten"_s
                                 : u"Quelvor \u2013 endet nach dem Lauf"_s);
    if (m_environment.display)
        repaint();
}

void frmStart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size());
}

void frmStart::arrange(QSize size)
{
    lstStatus->setGeometry(Margin, Margin, size.width() - Margin - ListRight,
                           size.height() - Margin - ListBottom);
    const int top = size.height() - ButtonBottom;
    btnMailSend->setGeometry(QRect(QPoint(Margin, top), ButtonSize));
    btnEnde->setGeometry(QRect(QPoint(EndButtonLeft, top), ButtonSize));
}

} // namespace quelvor
