// KVMessageBox: the client's only message box. A frameless, translucent dialog with its own
// title bar (logo, title, close button), a type icon, a word-wrapped text and a button row.
//
// The static helpers cover the usual cases: showMessage shows a notice without buttons that
// may count down, fade out and close itself (a mouse move over it restarts the count); question
// runs a modal Ok/Cancel question and returns the clicked standard button, 0 for any other
// close. Callers may also build a box themselves, choose its buttons and exec() it.
//
// A box deletes itself when it closes; every open box closes on KVScreens::closeAllBoxes(), which
// the meeting centre's closeAllMessageBox() reaches. question() and exec() run the dialog's own
// modal loop: SDK messages keep arriving inside it, so a caller re-reads its state after they
// return. GUI thread only.
// The read-only properties messageType, timeout and position tell tests what a box was asked
// to show; the box never reads them back.
#ifndef JURISLINE_UI_WIDGETS_KVMESSAGEBOX_H_
#define JURISLINE_UI_WIDGETS_KVMESSAGEBOX_H_

#include <QDialog>
#include <QString>

#include <memory>

class QAbstractButton;
class QPushButton;

namespace Ui {
class KVMessageBox;
}

class KVMessageBox : public QDialog {
    Q_OBJECT
    Q_PROPERTY(int messageType READ messageType)
    Q_PROPERTY(int timeout READ timeout)
    Q_PROPERTY(int position READ position)
public:
    // Message types of setMessageType: the icon and the default title.
    enum MessageType { Tip = 0, Information = 1, Warn = 2, Error = 3, Question = 4 };
    // Placements of the helpers; any other value leaves the box where it is.
    enum Position { Centre = 0, BottomRight = 1, TopRight = 2 };

    explicit KVMessageBox(QWidget *parent = nullptr);
    ~KVMessageBox() override;

    // Sets the icon of types 0..4 and, while the title is still empty, the type's title.
    void setMessageType(int type);
    void setTitle(const QString &title);
    void setText(const QString &text);
    // QDialogButtonBox::StandardButtons flags.
    void setStandardButtons(int buttons);
    // The push button of a standard-button value, or null.
    QPushButton *button(int which) const;
    // Applies the button style, then runs the box modally: the clicked standard button, or 0.
    int exec() override;

    // The last type set (-1 before any), the time-out in force (ms; 0 when none) and the last
    // placement asked of a helper (0 for a box centred by its constructor only).
    int messageType() const { return m_type; }
    int timeout() const { return m_timeout; }
    int position() const { return m_position; }

    static void showMessage(QWidget *parent, const QString &title, const QString &text, int timeoutMs,
                            int position);
    static void showMessage(QWidget *parent, const QString &title, const QString &text, int type, int timeoutMs,
                            int position);
    static int question(QWidget *parent, const QString &title, const QString &text, const QString &okText,
                        const QString &cancelText, int timeoutMs, int position);

signals:
    // After a button of the button box was clicked: its standard-button value (0 for others).
    void clicked(int stdButton);

public slots:
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

protected slots:
    void onButtonClicked(QAbstractButton *button);

private:
    static KVMessageBox *makeNotice(QWidget *parent, const QString &title, const QString &text, int type,
                                    int timeoutMs, int position);
    void setTimeout(int ms);
    void place(int position);
    void slideIn(int fromY);
    void startCountdown();
    void stopCountdown();
    void fadeOut();

    std::unique_ptr<Ui::KVMessageBox> ui;
    QString m_buttonStyle;
    int m_countdownTimer = 0;
    int m_timeout = 0;
    int m_type = -1;
    int m_position = 0;
};

#endif // JURISLINE_UI_WIDGETS_KVMESSAGEBOX_H_
