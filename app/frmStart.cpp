#include "app/frmStart.h"

#include "mail/Verarbeitung.h"
#include "platform/ui/qt/InputBlocker.h"
#include "settings/Initialisierung.h"
#include "util/TextHelfer.h"

#include <QCloseEvent>
#include <QEvent>
#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <utility>

using namespace Qt::StringLiterals;

// The icon lives in the static library's resources, which nothing else would pull in.
static void ladeRessourcen()
{
    Q_INIT_RESOURCE(quelvor);
}

namespace quelvor {

namespace {
// The places of the table at the window's first size, 599 x 326: the list ends 6 pixels
// short of the right edge and 54 above the bottom, the buttons stand 38 above it.
constexpr int Rand = 8;
constexpr int ListeRechts = 6;
constexpr int ListeUnten = 54;
constexpr int KnopfUnten = 38;
constexpr QSize Knopf{89, 25};
constexpr int EndeLinks = 112;
// Both buttons whole, and a list of a few lines.
constexpr QSize Mindestgroesse{EndeLinks + Knopf.width() + Rand, 110};
} // namespace

bool Unbeaufsichtigt(const QString& argumente)
{
    return InGross(argumente).indexOf(u"/S"_s) >= 0;
}

frmStart::frmStart(Umgebung umgebung, QWidget* parent)
    : QWidget(parent), m_umgebung(std::move(umgebung))
{
    setObjectName(u"frmStart"_s);
    setWindowTitle(u"Quelvor"_s);
    ladeRessourcen();
    setWindowIcon(QIcon(u":/quelvor.png"_s));
    setMinimumSize(Mindestgroesse);
    setGeometry(6, 104, 599, 326);

    lstStatus = new QListWidget(this);
    lstStatus->setObjectName(u"lstStatus"_s);
    lstStatus->setSelectionMode(QAbstractItemView::ExtendedSelection);

    btnMailSend = new QPushButton(u"Mail &senden"_s, this);
    btnMailSend->setObjectName(u"btnMailSend"_s);

    btnEnde = new QPushButton(u"&Ende"_s, this);
    btnEnde->setObjectName(u"btnEnde"_s);
    anordnen(size());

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
        lstStatus, m_umgebung.anzeige ? ui::qt::QtListBox::Painting::AtOnce
                                      : ui::qt::QtListBox::Painting::Deferred);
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
    QTimer::singleShot(m_umgebung.aktivierungsFrist, this, [this] {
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
        ui::qt::InputBlocker sperre(this);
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
    if (std::exchange(m_schliessen, false))
        m_umgebung.ende.endNow(0);
}

void frmStart::btnEnde_Click()
{
    m_status->StatusAusgabe(u"Programm beenden..."_s);
    m_umgebung.ende.endNow(0);
}

void frmStart::closeEvent(QCloseEvent* event)
{
    if (m_imLauf) {
        event->ignore();
        m_schliessen = true;
        return;
    }
    event->accept();
    m_umgebung.ende.endNow(0);
}

void frmStart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    anordnen(event->size());
}

void frmStart::anordnen(QSize groesse)
{
    lstStatus->setGeometry(Rand, Rand, groesse.width() - Rand - ListeRechts,
                           groesse.height() - Rand - ListeUnten);
    const int oben = groesse.height() - KnopfUnten;
    btnMailSend->setGeometry(QRect(QPoint(Rand, oben), Knopf));
    btnEnde->setGeometry(QRect(QPoint(EndeLinks, oben), Knopf));
}

} // namespace quelvor
