/*
 * Answers dialogs from inside the application's event stream. The event filter sees a dialog's
 * Show event, has record() copy what a message box displays, and for a modal box or file dialog
 * sets a zero timer that calls answer(). That takes one function from the front of m_script, which
 * the click, press, choose and run methods filled beforehand, so a test must script its answers
 * before it opens the dialog. An answer that can't be played ends in fail(), which notes the
 * reason and rejects the dialog.
 */
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "src/platform/thread/orx_thread_handover.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Matches the class name through Qt's meta-object, so subclasses count too and the box's header is
// not needed here.
bool isMessageBox(const QObject *object) { return object->inherits("KVMessageBox"); }

// Gives an empty string when the dialog has no label of that object name.
QString labelText(const QDialog *box, const char *name)
{
    const QLabel *label = box->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// Keys go where a user's would: the focused widget inside the dialog, else the dialog.
QWidget *keyTarget(QDialog *dialog)
{
    QWidget *focus = QApplication::focusWidget();
    return focus && dialog->isAncestorOf(focus) ? focus : dialog;
}

} // namespace

KVMessageBoxDriver::KVMessageBoxDriver()
{
    m_clock.start();
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    qApp->installEventFilter(this);
}

KVMessageBoxDriver::~KVMessageBoxDriver() { qApp->removeEventFilter(this); }

void KVMessageBoxDriver::clickButton(int standardButton)
{
    // Nothing is looked up yet: the function runs when the dialog is on screen, so a missing
    // button shows up then, as a failure.
    m_script.push_back([this, standardButton](QDialog *dialog) {
        auto *row = dialog->findChild<QDialogButtonBox *>();
        QPushButton *button = row ? row->button(QDialogButtonBox::StandardButton(standardButton)) : nullptr;
        if (!button || !button->isVisible())
            return fail(QStringLiteral("no visible standard button %1").arg(standardButton), dialog);
        button->click();
    });
}

void KVMessageBoxDriver::clickButtonText(const QString &text)
{
    m_script.push_back([this, text](QDialog *dialog) {
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->isVisible() && button->text() == text)
                return button->click();
        }
        fail(QStringLiteral("no visible button \"%1\"").arg(text), dialog);
    });
}

void KVMessageBoxDriver::clickCloseButton()
{
    m_script.push_back([this](QDialog *dialog) {
        auto *close = dialog->findChild<QAbstractButton *>(QStringLiteral("btnMenuClose"));
        if (!close)
            return fail(QStringLiteral("no title-bar close button"), dialog);
        close->click();
    });
}

void KVMessageBoxDriver::pressEscape()
{
    m_script.push_back([](QDialog *dialog) { QTest::keyClick(keyTarget(dialog), Qt::Key_Escape); });
}

void KVMessageBoxDriver::pressEnter()
{
    m_script.push_back([](QDialog *dialog) { QTest::keyClick(keyTarget(dialog), Qt::Key_Return); });
}

void KVMessageBoxDriver::chooseFile(const QString &path)
{
    m_script.push_back([this, path](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        auto *name = files ? files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name)
            return fail(QStringLiteral("not a file dialog with a file-name field"), dialog);
        // The name goes in before the buttons are looked at, because the loop below accepts only
        // an enabled one.
        name->setText(path);
        // The Open or Save button, as a user would.
        if (auto *row = files->findChild<QDialogButtonBox *>()) {
            for (QAbstractButton *button : row->buttons()) {
                if (row->buttonRole(button) == QDialogButtonBox::AcceptRole && button->isEnabled())
                    return button->click();
            }
        }
        fail(QStringLiteral("the file dialog's accept button is disabled"), dialog);
    });
}

void KVMessageBoxDriver::run(std::function<void(QDialog *)> action) { m_script.push_back(std::move(action)); }

int KVMessageBoxDriver::openBoxes() const
{
    int open = 0;
    for (const Record &r : m_records)
        open += r.box && r.box->isVisible() ? 1 : 0;
    return open;
}

void KVMessageBoxDriver::clear()
{
    // m_serial keeps counting, so a box opened before the clear can't write its result into a
    // later record.
    m_records.clear();
    m_script.clear();
    m_unanswered = 0;
    m_failures.clear();
}

bool KVMessageBoxDriver::eventFilter(QObject *watched, QEvent *event)
{
    // Sees events posted from other threads (render windows' messages) before their receiver does.
    OrxTakenOver(event);
    // Each path returns false, so the watched object still gets its event.
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *dialog = qobject_cast<QDialog *>(watched);
    if (!dialog)
        return false;
    const bool box = isMessageBox(dialog);
    if (box)
        record(dialog);
    if ((box || qobject_cast<QFileDialog *>(dialog)) && dialog->isModal()) {
        QPointer<QDialog> guard(dialog);
        // The dialog is still inside its Show event here; the timer fires once an event loop runs
        // again. The guard turns null if the dialog is deleted before that.
        QTimer::singleShot(0, this, [this, guard] { answer(guard); });
    }
    return false;
}

void KVMessageBoxDriver::record(QDialog *box)
{
    Record r;
    r.box = box;
    r.type = box->property("messageType").toInt();
    r.title = labelText(box, "labTitle");
    r.text = labelText(box, "labInfo");
    r.timeout = box->property("timeout").toInt();
    r.position = box->property("position").toInt();
    r.modal = box->isModal();
    if (auto *row = box->findChild<QDialogButtonBox *>()) {
        if (!row->isHidden()) {
            for (QAbstractButton *button : row->buttons())
                r.buttons << button->text();
        }
    }
    r.geometry = box->geometry();
    r.shownMs = now();
    const int serial = ++m_serial;
    r.serial = serial;
    m_records.append(r);
    connect(box, &QDialog::finished, this, [this, serial](int result) {
        for (Record &kept : m_records) {
            // Only the first finish is kept. A box shown again gets a new record and a second
            // connection, and each connection fills the record with its own serial.
            if (kept.serial == serial && kept.result < 0) {
                kept.result = result;
                kept.finishedMs = now();
            }
        }
    });
}

void KVMessageBoxDriver::answer(QPointer<QDialog> dialog)
{
    if (!dialog || !dialog->isVisible())
        return;
    if (m_script.empty()) {
        ++m_unanswered;
        qWarning("KVMessageBoxDriver: no answer scripted for \"%s\"; rejected",
                 qPrintable(dialog->windowTitle()));
        dialog->reject();
        return;
    }
    // Taken off the script before it runs, since an answer may open another modal dialog, whose
    // own answer must be the next in line.
    Answer next = std::move(m_script.front());
    m_script.pop_front();
    next(dialog);
}

// Rejecting closes the dialog, so the modal call returns and the test goes on to check failures().
void KVMessageBoxDriver::fail(const QString &what, QDialog *dialog)
{
    m_failures << what;
    qWarning("KVMessageBoxDriver: %s; rejected", qPrintable(what));
    dialog->reject();
}
