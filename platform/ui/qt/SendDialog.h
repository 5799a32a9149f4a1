#pragma once

// The mail system's send dialog. An error of submit that names an entry (Error::entry(), a
// name that does not resolve) stays inside the dialog: it shows it and marks the entry for
// correction. Anything else submit raises ends the dialog and is raised again by run(), as is
// 32001 when the user cancels. Keys: Tab moves between the fields (also out of the text),
// Alt+S and Ctrl+Return send from any field, Escape cancels.

#include "platform/mailsystem/message/MailTypes.h"

#include <QDialog>
#include <QList>
#include <exception>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quelvor {
class Error;
}

namespace quelvor::ui::qt {

// One entry of a recipient field, with where it stands in the field's text.
struct FieldEntry
{
    QString text;
    qsizetype position = 0;
    friend bool operator==(const FieldEntry&, const FieldEntry&) = default;
};

// The entries of a field split at ";", blanks trimmed, empty entries dropped.
QList<FieldEntry> splitEntries(const QString& fieldText);

// The text a field shows for the recipients of one type: their names joined by "; ".
QString fieldText(const QList<mailsystem::message::DraftRecipient>& recipients,
                  mailsystem::message::RecipientType type);

// The recipients after the user edited the fields: To, then Cc. An entry equal to one shown
// before keeps that recipient with its address and resolution; a new or changed one starts
// unresolved.
QList<mailsystem::message::DraftRecipient>
editedRecipients(const QList<mailsystem::message::DraftRecipient>& before, const QString& toText,
                 const QString& ccText);

class SendDialog : public QDialog
{
    Q_OBJECT

public:
    using Submit = std::function<void(mailsystem::message::Draft&)>;

    SendDialog(mailsystem::message::Draft& draft, Submit submit, QWidget* parent = nullptr);
    ~SendDialog() override;

    // Shows the dialog modally; returns once submit succeeded, raises 32001 on cancel.
    void run();

private:
    void send();
    // Ends the dialog with the exception being handled, for run() to raise.
    void escape();
    void showFailure(const Error& error);

    mailsystem::message::Draft& m_draft;
    Submit m_submit;
    std::exception_ptr m_escaped;
    QLineEdit* m_to;
    QLineEdit* m_cc;
    QLineEdit* m_subject;
    QString m_closingLineEnd; // of the text as given, added again when it is submitted
    QPlainTextEdit* m_body;
    QLabel* m_error;
    QPushButton* m_send;
    QPushButton* m_cancel;
};

} // namespace quelvor::ui::qt
