// The native login form: an account login against the video-service server (MD5 digest of the
// password, then the SDK's registration), a guest join of a meeting by conference code, and a
// network page for the server address and port. It remembers the logins (user names only, never
// a password) and the addresses in the settings store (organisation domain, application name).
// GUI thread only; SDK answers arrive through the dispatch centre.
#ifndef JURISLINE_UI_APP_KVLOGINDIALOG_H_
#define JURISLINE_UI_APP_KVLOGINDIALOG_H_

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QNetworkReply;
class QPushButton;
class QStackedWidget;

class LoginInfo : public QObject {
    Q_OBJECT
public:
    LoginInfo(const QString &userName, const QString &password, QObject *parent = nullptr)
        : QObject(parent), strUserName(userName), strPassword(password)
    {
    }
    QString strUserName;
    QString strPassword;
};

class KVLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit KVLoginDialog(QWidget *parent = nullptr);
    ~KVLoginDialog() override;

    // The token sent as X-Token: the store's "LoginToken", else the built-in default. Read only.
    static QString loginToken();
    // A port as the form accepts it: decimal, no leading zero, 1 to 65535.
    static bool isValidPort(const QString &text);

private slots:
    void editTextChanged(QString);
    void currentUserChannegd(int);
    void remeberToggled(bool checked);
    void autoLoginToggled(bool checked);
    void onLoginClicked();
    void finished(QNetworkReply *reply);
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);
    void currentIPChanged(int);
    void onPushBtnOKClicked();
    void onPushBtnCancelClicked();
    void onSwitchClicked();
    void switchToUserLogin();
    void switchToConfer();
    void onPushBtnVideoClicked();
    void onPushBtnAudioClicked();
    void onPushBtnScreenClicked();
    void registToQel();

private:
    void buildForm();
    void loadSettings();
    void setSwitchStyle();
    void showTip(QWidget *tip, QLabel *label, const QString &text);
    void failLogin();
    void message(const QString &text);
    void onRegistered(const QByteArray &datagram);

    QList<LoginInfo *> lstLoginHistory;
    QStringList lstIPHistory;
    QString strServerIP;
    QString strServerPort;
    int nJoinType = -1;
    QNetworkAccessManager m_manager;

    QStackedWidget *m_pages = nullptr;
    QStackedWidget *m_loginPages = nullptr;
    QPushButton *m_pushButtonSet = nullptr;
    QComboBox *m_comboUser = nullptr;
    QLineEdit *m_editPassword = nullptr;
    QCheckBox *m_checkRemember = nullptr;
    QCheckBox *m_checkAutoLogin = nullptr;
    QWidget *m_userTip = nullptr;
    QLabel *m_userTipLabel = nullptr;
    QWidget *m_passwordTip = nullptr;
    QLabel *m_passwordTipLabel = nullptr;
    QLineEdit *m_editConference = nullptr;
    QLineEdit *m_editNickName = nullptr;
    QComboBox *m_comboIP = nullptr;
    QLineEdit *m_editPort = nullptr;
};

#endif // JURISLINE_UI_APP_KVLOGINDIALOG_H_
