#include "app/frmStart.h"

#include "mail/Verarbeitung.h"
#include "platform/ui/qt/InputBlocker.h"
#include "settings/Initialisierung.h"

#include <QCloseEvent>
#include <QEvent>
#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

// The icon lives in the static library's resources, which nothing else would pull in.
static void ladeRessourcen()
{
    Q_INIT_RESOURCE(quelvor);
}

namespace quelvor {

namespace {
// When no activation arrives (a window manager that keeps the focus elsewhere), the
// unattended run starts all the same after this time.
constexpr int AktivierungsFrist = 3000;
} // namespace

bool Unbeaufsichtigt(const QString& argumente)
{
    return argumente.toUpper().indexOf(u"/S"_s) >= 0;
}

frmStart::frmStart(Umgebung umgebung, QWidget* parent)
    : QWidget(parent), m_umgebung(std::move(umgebung))
{
    setObjectName(u"frmStart"_s);
    setWindowTitle(u"Quelvor"_s);
    ladeRessourcen();
    setWindowIcon(QIcon(u":/quelvor.png"_s));
    setGeometry(6, 104, 599, 326);

    lstStatus = new QListWidget(this);
    lstStatus->setObjectName(u"lstStatus"_s);
    lstStatus->setGeometry(8, 8, 585, 264);
    lstStatus->setSelectionMode(QAbstractItemView::ExtendedSelection);

    btnMailSend = new QPushButton(u"Mail &senden"_s, this);
    btnMailSend->setObjectName(u"btnMailSend"_s);
    btnMailSend->setGeometry(8, 288, 89, 25);

    btnEnde = new QPushButton(u"&Ende"_s, this);
    btnEnde->setObjectName(u"btnEnde"_s);
    btnEnde->setGeometry(112, 288, 89, 25);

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

    m_listBox = std::make_unique<ui::QtListBox>(lstStatus);
    m_status = std::make_unique<StatusListe>(*m_listBox, m_umgebung.uhr, m_umgebung.echo);
}

frmStart::~frmStart() = default;

void frmStart::Starten()
{
    Form_Load();
    show();
    activateWindow();
    if (m_umgebung.anzeige)
        raise();
    QTimer::singleShot(AktivierungsFrist, this, [this] {
        if (!m_aktiviert)
            Form_Activate();
    });
}

void frmStart::Form_Load()
{
    m_einstellungen = Initialisierung(*m_status, m_umgebung.programmOrdner);
}

void frmStart::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        m_aktiviert = true;
        Form_Activate();
    }
}

void frmStart::Form_Activate()
{
    if (!Unbeaufsichtigt(m_umgebung.argumente))
        return;
    // Queued: the run must not start inside the activation's event handling.
    QTimer::singleShot(0, this, &frmStart::unbeaufsichtigterLauf);
}

void frmStart::unbeaufsichtigterLauf()
{
    if (m_imLauf)
        return;
    btnMailSend_Click();
    btnEnde_Click();
}

void frmStart::btnMailSend_Click()
{
    // A click or activation that reaches the window during a run starts nothing.
    if (m_imLauf)
        return;
    m_imLauf = true;
    {
        ui::InputBlocker sperre(this);
        m_umgebung.zeiger.set(ui::MousePointer::Wait);
        Lauf lauf{*m_status,           m_einstellungen,          m_umgebung.MAPISess,
                  m_umgebung.MAPIMess, m_umgebung.schlaf,        m_umgebung.meldung,
                  m_umgebung.ende,     m_umgebung.programmOrdner};
        Verarbeitung(lauf);
        m_umgebung.zeiger.set(ui::MousePointer::Default);
    }
    m_status->StatusAusgabe(u"Fertig..."_s);
    btnEnde->setFocus();
    m_imLauf = false;
}

void frmStart::btnEnde_Click()
{
    m_status->StatusAusgabe(u"Programm beenden..."_s);
    m_umgebung.ende.endNow(0);
}

void frmStart::closeEvent(QCloseEvent* event)
{
    event->accept();
    m_umgebung.ende.endNow(0);
}

} // namespace quelvor
