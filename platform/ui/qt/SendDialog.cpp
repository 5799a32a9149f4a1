/*
 * Shows a draft in a modal dialog, writes the user's edits back into that same draft and hands it
 * to the submit callback. Recipients travel as text: fieldText() joins them for a line edit,
 * splitEntries() takes the edited text apart, and editedRecipients() matches the pieces with the
 * recipients the draft already had. run() drives the event loop and send() works inside it, so a
 * failure that ends the dialog is parked in m_escaped until exec() has returned. The draft is held
 * by reference and must outlive the dialog.
 */
#include "platform/ui/qt/SendDialog.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/ui/qt/ScreenFit.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <utility>

using namespace Qt::StringLiterals;

namespace quelvor::ui::qt {

using quelvor::mailsystem::message::Draft;
using quelvor::mailsystem::message::DraftRecipient;
using quelvor::mailsystem::message::RecipientType;

namespace {

// The line end that closes a message text: shown, it would be an empty last line that the
// user's typing follows.
QString closingLineEnd(const QString& text)
{
    // Tested before the single characters: "Hallo\r\n" also ends with "\n", and cutting just that
    // would leave a stray "\r" in the shown text.
    if (text.endsWith(u"\r\n"_s))
        return u"\r\n"_s;
    if (text.endsWith(u'\n') || text.endsWith(u'\r'))
        return text.right(1);
    // Without a closing line end nothing is cut and nothing is added again. At most one is taken,
    // so "Hallo\n\n" still shows one empty last line.
    return {};
}

// What a recipient looks like in its field: the name, or the address when it has none.
QString shownAs(const mailsystem::message::DraftRecipient& recipient)
{
    return recipient.displayName.isEmpty() ? recipient.address : recipient.displayName;
}

QList<mailsystem::message::DraftRecipient>
ofType(const QList<mailsystem::message::DraftRecipient>& recipients,
       mailsystem::message::RecipientType type)
{
    QList<mailsystem::message::DraftRecipient> result;
    for (const mailsystem::message::DraftRecipient& r : recipients)
        if (r.type == type)
            result.append(r);
    return result;
}

QList<mailsystem::message::DraftRecipient>
editedOfType(const QList<mailsystem::message::DraftRecipient>& before,
             mailsystem::message::RecipientType type, const QString& text)
{
    QList<mailsystem::message::DraftRecipient> old = ofType(before, type);
    // An untouched field keeps its recipients as they are, even names holding a ";".
    if (text == fieldText(old, type))
        return old;

    // Each old recipient serves one entry. With two recipients shown as "Ann", the first "Ann" in
    // the text takes the first and the second takes the other, so neither address is used twice.
    QList<bool> used(old.size(), false);
    QList<mailsystem::message::DraftRecipient> result;
    for (const FieldEntry& entry : splitEntries(text)) {
        qsizetype match = -1;
        for (qsizetype i = 0; i < old.size() && match < 0; ++i)
            if (!used[i] && shownAs(old[i]) == entry.text)
                match = i;
        if (match >= 0) {
            used[match] = true;
            result.append(old[match]);
        } else {
            // No old recipient is left for this text, so it starts with the text alone.
            result.append(mailsystem::message::DraftRecipient{type, entry.text, {}, std::nullopt});
        }
    }
    return result;
}

} // namespace

QList<FieldEntry> splitEntries(const QString& fieldText)
{
    QList<FieldEntry> entries;
    qsizetype start = 0;
    // "<=" lets a text that ends in ";" run once more on an empty piece, which is dropped. An
    // empty field likewise gives one empty piece and so no entries.
    while (start <= fieldText.size()) {
        qsizetype end = fieldText.indexOf(u';', start);
        if (end < 0)
            end = fieldText.size();
        const QStringView raw = QStringView(fieldText).sliced(start, end - start);
        const QStringView entry = trimSpacesAndTabs(raw);
        // entry points into the characters of raw, so the pointer difference is the number of
        // blanks trimmed in front. In "Ann; Bob" the second piece starts at 4, one blank is
        // trimmed, and "Bob" gets position 5.
        if (!entry.isEmpty())
            entries.append(FieldEntry{entry.toString(), start + (entry.data() - raw.data())});
        start = end + 1;
    }
    return entries;
}

QString fieldText(const QList<mailsystem::message::DraftRecipient>& recipients,
                  mailsystem::message::RecipientType type)
{
    QStringList names;
    for (const mailsystem::message::DraftRecipient& r : recipients)
        if (r.type == type)
            names.append(shownAs(r));
    return names.join(u"; "_s);
}

QList<mailsystem::message::DraftRecipient>
editedRecipients(const QList<mailsystem::message::DraftRecipient>& before, const QString& toText,
                 const QString& ccText)
{
    // Matching stays within one type: a name moved from To to Cc finds no old Cc recipient and
    // counts as new.
    return editedOfType(before, mailsystem::message::RecipientType::To, toText) +
           editedOfType(before, mailsystem::message::RecipientType::Cc, ccText);
}

// The body is built from the text without its closing line end, so m_closingLineEnd must stay
// declared before m_body: members are initialized in the order of their declaration.
SendDialog::SendDialog(mailsystem::message::Draft& draft, Submit submit, QWidget* parent)
    : QDialog(parent), m_draft(draft), m_submit(std::move(submit)),
      m_to(
          new QLineEdit(fieldText(draft.recipients, mailsystem::message::RecipientType::To), this)),
      m_cc(
          new QLineEdit(fieldText(draft.recipients, mailsystem::message::RecipientType::Cc), this)),
      m_subject(new QLineEdit(draft.subject, this)),
      m_closingLineEnd(closingLineEnd(draft.noteText)),
      m_body(new QPlainTextEdit(draft.noteText.chopped(m_closingLineEnd.size()), this)),
      m_error(new QLabel(this)), m_send(new QPushButton(u"&Senden"_s, this)),
      m_cancel(new QPushButton(u"Abbrechen"_s, this))
{
    setWindowTitle(u"Nachricht senden"_s);
    setModal(true);

    m_to->setObjectName(u"toEdit"_s);
    m_cc->setObjectName(u"ccEdit"_s);
    m_subject->setObjectName(u"subjectEdit"_s);
    m_body->setObjectName(u"bodyEdit"_s);
    m_send->setObjectName(u"sendButton"_s);
    m_cancel->setObjectName(u"cancelButton"_s);
    m_error->setObjectName(u"errorLabel"_s);

    auto* form = new QFormLayout;
    const auto addRow = [&](const QString& text, QWidget* field) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    addRow(u"&An"_s, m_to);
    addRow(u"&Cc"_s, m_cc);
    addRow(u"&Betreff"_s, m_subject);

    auto* bodyLabel = new QLabel(u"&Text"_s, this);
    bodyLabel->setBuddy(m_body);
    // Tab moves on to the buttons, as in every other field; the text takes no tabs from it.
    m_body->setTabChangesFocus(true);

    m_error->setWordWrap(true);
    // Shows the description literally; the label would otherwise guess whether it is rich text and
    // could interpret markup in it.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->setStyleSheet(u"color: #b00000;"_s);
    m_error->hide();

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_send, QDialogButtonBox::AcceptRole);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    m_send->setDefault(true);
    // An auto-default button becomes the default while it has the focus; without this, Cancel
    // would take that role from Send.
    m_cancel->setAutoDefault(false);
    // Connected to send(), not accept(): the dialog may close as accepted only after submit has
    // returned.
    connect(buttons, &QDialogButtonBox::accepted, this, &SendDialog::send);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // From any field, the text too, where Return is a line break.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_send->isEnabled())
                m_send->click();
        });
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(bodyLabel);
    layout->addWidget(m_body, 1);
    layout->addWidget(m_error);
    layout->addWidget(buttons);
    resize(560, 420);
    fitSizeOnScreen(this);
}

SendDialog::~SendDialog() = default;

void SendDialog::run()
{
    m_escaped = nullptr;
    const int result = exec();
    // Looked at before the result, because escape() closes the dialog through reject() and its
    // failure would otherwise be reported as a cancel. The exchange empties m_escaped before the
    // exception leaves.
    if (m_escaped)
        std::rethrow_exception(std::exchange(m_escaped, nullptr));
    if (result != QDialog::Accepted)
        throw mailError(err::MapiUserAbort);
}

void SendDialog::send()
{
    m_draft.subject = m_subject->text();
    m_draft.noteText = m_body->toPlainText() + m_closingLineEnd;
    // Compares with the draft's current recipients, not those the dialog opened with. After a
    // failed attempt, entries left unchanged therefore keep whatever the draft holds for them by
    // then.
    m_draft.recipients = editedRecipients(m_draft.recipients, m_to->text(), m_cc->text());

    // Blocks a second submission, by button or by shortcut, should events be handled while submit
    // is running.
    m_send->setEnabled(false);
    try {
        m_submit(m_draft);
    } catch (const Error& error) {
        // Only an entry the user can correct keeps the dialog open; a refused submission
        // ends it and goes to the caller's report like any other failure.
        if (!error.entry().isEmpty()) {
            m_send->setEnabled(true);
            showFailure(error);
            return;
        }
        // Must be called from within the catch block, as std::current_exception() is null once the
        // handler is left.
        escape();
        return;
    } catch (...) {
        escape();
        return;
    }
    m_send->setEnabled(true);
    accept();
}

void SendDialog::escape()
{
    // Nothing may unwind through the event loop; run() raises it again.
    m_escaped = std::current_exception();
    reject();
}

void SendDialog::showFailure(const Error& error)
{
    m_error->setText(error.description());
    m_error->show();

    QLineEdit* field = nullptr;
    FieldEntry failing;
    for (QLineEdit* edit : {m_to, m_cc}) {
        for (const FieldEntry& entry : splitEntries(edit->text())) {
            // The first match wins, To before Cc. Entries are compared as splitEntries() trims
            // them; when none matches, the message is shown and the focus stays where it is.
            if (!field && entry.text == error.entry()) {
                field = edit;
                failing = entry;
            }
        }
    }
    if (field) {
        // Focus first: a line edit that loses focus drops its selection.
        field->setFocus(Qt::OtherFocusReason);
        // Selects just the failing entry, so that typing replaces it: for "Bob" in "Ann; Bob",
        // three characters from position 5.
        field->setSelection(int(failing.position), int(failing.text.size()));
    }
}

} // namespace quelvor::ui::qt
