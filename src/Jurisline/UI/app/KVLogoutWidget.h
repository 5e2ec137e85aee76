// The popup under the user's picture of the TQ window: head picture, name, department and a
// "Logout" button that tells the video-service server and ends the window loop with 2. A click
// outside closes (and deletes) it without logging out. GUI thread only.
#ifndef JURISLINE_UI_APP_KVLOGOUTWIDGET_H_
#define JURISLINE_UI_APP_KVLOGOUTWIDGET_H_

#include <QNetworkAccessManager>
#include <QWidget>

class QLabel;
class QPushButton;
class QNetworkReply;
class QTimer;

class KVLogoutWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVLogoutWidget(QWidget *parent = nullptr);
    ~KVLogoutWidget() override;

private slots:
    void on_btnLogout_clicked();

private:
    void finishLogout();

    QLabel *m_labelUserName = nullptr;
    QLabel *m_labelDep = nullptr;
    QPushButton *m_btnLogout = nullptr;
    QNetworkAccessManager m_manager;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_wait = nullptr;
    bool m_exited = false;
};

#endif // JURISLINE_UI_APP_KVLOGOUTWIDGET_H_
