#pragma once

#include "app/StatusListe.h"
#include "app/Umgebung.h"
#include "platform/ui/qt/QtListBox.h"
#include "settings/Einstellungen.h"

#include <QWidget>
#include <memory>

class QListWidget;
class QPushButton;

namespace quelvor {

// The program's one window: the status list, the send and end buttons, and the two mail
// controls it was given. It opens with the places of the program's table; when the user
// resizes it the list follows the window and the buttons stay at the bottom left.
class frmStart : public QWidget
{
public:
    explicit frmStart(Umgebung umgebung, QWidget* parent = nullptr);
    ~frmStart() override;

    // Load, then show, then ask to become the active window (a bare X server activates
    // nobody by itself). An unattended start that sees no activation within the grace
    // time of its Umgebung runs all the same.
    void Starten();

    void Form_Load();
    void Form_Activate();
    void btnMailSend_Click();
    void btnEnde_Click();

    QListWidget* lstStatus = nullptr;
    QPushButton* btnMailSend = nullptr;
    QPushButton* btnEnde = nullptr;

    const Einstellungen& einstellungen() const { return m_einstellungen; }
    bool imLauf() const { return m_imLauf; }

protected:
    void changeEvent(QEvent* event) override;
    // During a run the close request waits until the run has written "Fertig...".
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void unbeaufsichtigterLauf();
    void anordnen(QSize groesse);

    Umgebung m_umgebung;
    std::unique_ptr<ui::qt::QtListBox> m_listBox;
    std::unique_ptr<StatusListe> m_status;
    Einstellungen m_einstellungen;
    bool m_imLauf = false;
    bool m_aktiviert = false;
    bool m_schliessen = false; // the close box was pressed during a run
};

} // namespace quelvor
