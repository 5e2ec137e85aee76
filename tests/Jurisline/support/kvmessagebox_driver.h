// KVMessageBoxDriver: sees and answers the client's message boxes and Qt's file dialogs in a
// test, the way a user would, with no hook in the product.
//
// While a driver exists it is an event filter of the application: every KVMessageBox is
// recorded as it is shown (type, title, text, time-out, position, buttons, modality, times),
// and every modal KVMessageBox or QFileDialog takes the next answer of the script, which the
// driver plays from a zero timer inside the dialog's own modal loop. A modal dialog that finds
// the script empty is rejected (counted in unanswered()) so a test never hangs on it. Native
// dialogs are turned off so file dialogs are Qt's widgets. One driver at a time; GUI thread.
//
//   KVMessageBoxDriver driver;
//   driver.pressEnter();
//   QCOMPARE(KVMessageBox::question(nullptr, "t", "x", "Yes", "", 0, 0), 1024);
//   QCOMPARE(driver.last().title, QString("t"));
#ifndef JURISLINE_SUPPORT_KVMESSAGEBOX_DRIVER_H_
#define JURISLINE_SUPPORT_KVMESSAGEBOX_DRIVER_H_

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <deque>
#include <functional>

class QDialog;

class KVMessageBoxDriver : public QObject {
    Q_OBJECT
public:
    struct Record {
        QPointer<QDialog> box; // null once the box is gone
        int type = -1;         // -1: no type set
        QString title;
        QString text;
        int timeout = 0;  // the time-out in force when shown (ms, unscaled)
        int position = 0; // the placement asked of the helper
        bool modal = false;
        QStringList buttons; // texts of the visible push buttons of the button row
        QRect geometry;      // where it was shown (parent coordinates for a child box)
        qint64 shownMs = -1; // driver clock (ms since the driver was made)
        qint64 finishedMs = -1;
        int result = -1; // the result it finished with; -1 while it has not
        int serial = 0;
    };

    KVMessageBoxDriver();
    ~KVMessageBoxDriver() override;

    // The script: each modal box or file dialog takes the next answer, in order.
    void clickButton(int standardButton);      // the button of a standard-button value
    void clickButtonText(const QString &text); // the push button with this text
    void clickCloseButton();                   // the title bar's close button
    void pressEscape();
    void pressEnter();
    // A file dialog: type the name into its file-name field and accept.
    void chooseFile(const QString &path);
    // Anything else (look at the dialog, then answer it some way).
    void run(std::function<void(QDialog *)> action);
    int pendingAnswers() const { return static_cast<int>(m_script.size()); }
    // Modal dialogs that found the script empty (they were rejected).
    int unanswered() const { return m_unanswered; }
    // Answers that could not be played as written (no such button, not a file dialog).
    QStringList failures() const { return m_failures; }

    // Every KVMessageBox shown since the driver was made (or cleared), oldest first.
    const QVector<Record> &records() const { return m_records; }
    Record last() const { return m_records.isEmpty() ? Record() : m_records.last(); }
    // Boxes still open.
    int openBoxes() const;
    qint64 now() const { return m_clock.elapsed(); }
    void clear();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Answer = std::function<void(QDialog *)>;
    void record(QDialog *box);
    void answer(QPointer<QDialog> dialog);
    void fail(const QString &what, QDialog *dialog);

    QElapsedTimer m_clock;
    QVector<Record> m_records;
    std::deque<Answer> m_script;
    int m_unanswered = 0;
    int m_serial = 0;
    QStringList m_failures;
};

#endif // JURISLINE_SUPPORT_KVMESSAGEBOX_DRIVER_H_
