#pragma once

#include "app/Environment.h"
#include "app/StatusList.h"
#include "platform/ui/qt/QtListBox.h"
#include "settings/Settings.h"

#include <QWidget>
#include <memory>

class QListWidget;
class QPushButton;

namespace quelvor::ui::qt {
class BlockedCloseWatcher;
}

namespace quelvor {

// The program's one window: the status list, the send and end buttons, and the two mail
// controls it was given. It opens with the places of the program's table; when the user
// resizes it the list follows the window and the buttons stay at the bottom left.
class frmStart : public QWidget
{
public:
    explicit frmStart(Environment environment, QWidget* parent = nullptr);
    ~frmStart() override;

    // Load, then show, then ask to become the active window (a bare X server activates
    // nobody by itself). An unattended start that sees no activation within the grace
    // time of its Environment runs all the same.
    void start();

    void Form_Load();
    void Form_Activate();
    void btnMailSend_Click();
    void btnEnde_Click();

    // A stop signal arrived (its pipe became readable): idle, the program ends at once with
    // the end line; during a run it ends at the run's next step between two items.
    void stopRequested();

    QListWidget* lstStatus = nullptr;
    QPushButton* btnMailSend = nullptr;
    QPushButton* btnEnde = nullptr;

    const Settings& settings() const { return m_settings; }
    bool inRun() const { return m_inRun; }
    // An Ende or a close request came during the run: the program ends after it.
    bool endsAfterRun() const { return m_endeNachLauf || m_closeRequested; }

    // Called before each line of a run: handles the input that waits (an Ende or a close
    // request is noted and shown, everything else swallowed) and carries out a stop.
    void betweenSteps();

protected:
    void changeEvent(QEvent* event) override;
    // During a run the close request waits until the run has written "Fertig...".
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void unattendedRun();
    void arrange(QSize size);
    void duringRun(QWidget* target, QEvent* event);
    bool meansEnde(QWidget* target, QEvent* event) const;
    void showEndAfterRun();
    void stopRun(int signal);
    int pendingStop() const;

    Environment m_environment;
    std::unique_ptr<ui::qt::QtListBox> m_listBox;
    std::unique_ptr<StatusList> m_status;
    std::unique_ptr<ui::qt::BlockedCloseWatcher> m_closeWatcher;
    Settings m_settings;
    bool m_inRun = false;
    bool m_activated = false;
    bool m_closeRequested = false; // the close box was pressed during a run
    bool m_endeNachLauf = false;   // Ende was pressed during a run
    bool m_endStepFollows = false; // the unattended run: its end step comes after the run
};

} // namespace quelvor
