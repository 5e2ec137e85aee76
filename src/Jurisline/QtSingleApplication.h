// QtSingleApplication: the client's application object. It carries the single-instance peer
// (a later start of the program hands it "Wake up!" and the activation widget comes back), the
// three translators beside the program, the tray icon with its menu, and the application-wide
// event filter: frameless windows with the property "canMove" are dragged with the left button,
// Escape/Return/Enter are swallowed outside a few named windows, and the space bar never
// presses a plain push or tool button. GUI thread only.
#ifndef JURISLINE_QTSINGLEAPPLICATION_H_
#define JURISLINE_QTSINGLEAPPLICATION_H_

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>

class QMenu;
class QSettings;
class QTranslator;
class QtLocalPeer;

class QtSingleApplication : public QApplication {
    Q_OBJECT
public:
    QtSingleApplication(int &argc, char **argv, bool guiEnabled = true);
    // Removes the tray icon while the widgets still exist: as a child of the application it
    // would go after QApplication's own teardown, and an icon embedded in a tray crashes then.
    ~QtSingleApplication() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void setActivationWidget(QWidget *widget, bool activateOnMessage = true);
    QWidget *activationWidget() const { return m_pActivationWidget; }
    QSystemTrayIcon *trayIcon() const { return m_pTrayIcon; }
    QtLocalPeer *peer() const { return m_pPeer; }
    // The three catalogues, null when not loaded (Qt's, the client's, the widgets').
    QTranslator *qtTranslator() const { return m_pQtTranslator; }
    QTranslator *appTranslator() const { return m_pAppTranslator; }
    QTranslator *widgetsTranslator() const { return m_pWidgetsTranslator; }
    // The tray menu while it runs (tests pick an action from it); null otherwise.
    QMenu *trayMenu() const { return m_pTrayMenu; }

    // The names and version from an InitConfig.ini: present, non-empty "System/AppName" and
    // "System/OrganizationName" replace the built-in ones; "System/VersionInfo" is taken when
    // present, even empty.
    static void applyInitConfig(QSettings &init);

signals:
    void messageReceived(const QString &message);
    void qvfConnectStatusNotify(int status);

public slots:
    bool sendMessage(const QString &message, int timeout);
    bool sendMessage(const QString &message);
    void activateWindow();
    void loadLanguage();
    void onActivateWindow(QSystemTrayIcon::ActivationReason reason);

private:
    void setupApplication(const QString &appId);
    void showTrayMenu();

    QtLocalPeer *m_pPeer = nullptr;
    QPointer<QWidget> m_pActivationWidget;
    QSystemTrayIcon *m_pTrayIcon = nullptr;
    QTranslator *m_pQtTranslator = nullptr;
    QTranslator *m_pAppTranslator = nullptr;
    QTranslator *m_pWidgetsTranslator = nullptr;
    QMenu *m_pTrayMenu = nullptr;
};

#endif // JURISLINE_QTSINGLEAPPLICATION_H_
