// KVCheckNetWidget: the network page of the pre-meeting check (KVMeetingCheck). checkNet looks
// the media server's address (KVMineInfo) up and then opens a TCP connection to its port, closed
// at once; the check passes only when that connection opens within the CheckNetConnect interval,
// so an address given as an IP number still has to be reached. The result shows as a picture,
// a sentence and the button "Success" or "Failed", which ends the check in the parent dialog
// (a KVMeetingCheck). Each attempt carries a number: answers of an attempt that unCheckNet or a
// newer checkNet replaced are dropped. Owned by that dialog; GUI thread only.
#ifndef JURISLINE_UI_CHECKS_KVCHECKNETWIDGET_H_
#define JURISLINE_UI_CHECKS_KVCHECKNETWIDGET_H_

#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QVector>
#include <QWidget>

class KVMeetingCheck;
class QLabel;
class QPushButton;
class QTcpSocket;
class QTimer;

class KVCheckNetWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVCheckNetWidget(KVMeetingCheck *parent);
    ~KVCheckNetWidget() override;

signals:
    void sigCheckNetStateResult(bool bState);

public slots:
    void checkNet();
    void unCheckNet();
    void onLookupHost(QHostInfo host);
    void onCheckNetStateResult(bool bState);

private:
    void buildForm();
    void showTesting();
    // Tries the next resolved address, or fails when none is left.
    void connectNext();
    void finishAttempt(bool reached);
    void dropConnection();

    QLabel *m_pLabelInfo = nullptr;
    QLabel *m_pCenter = nullptr;
    QPushButton *m_pResultButton = nullptr;
    QVector<QPixmap> m_states;
    // The attempt under way: its number, addresses left to try, socket and time limit.
    quint64 m_nAttempt = 0;
    bool m_bAttemptOpen = false;
    QList<QHostAddress> m_addresses;
    quint16 m_nPort = 0;
    QPointer<QTcpSocket> m_pSocket;
    QTimer *m_pLimit = nullptr;
};

#endif // JURISLINE_UI_CHECKS_KVCHECKNETWIDGET_H_
