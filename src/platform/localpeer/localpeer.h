// QtLocalPeer: lets one instance of a program run per identity and hands a text from a later
// start to the running one.
//
// The identity is the application id, or when it is empty the lower-cased canonical path of the
// running program; the user id and the login session (XDG_SESSION_ID, else the X display) are
// always part of it. The instance that first listens on the local socket named from the
// identity is the running one; a socket left by a killed instance (nobody accepts on it) is
// removed and taken over.
//
// sendMessage() is true only when the running instance took the whole text within the
// time-out; in the running instance itself (no other one) it fails at once. The running
// instance emits messageReceived on its own thread after it has answered the sender.
// GUI-thread object: make and use it on one thread with an event loop.
#ifndef PLATFORM_LOCALPEER_LOCALPEER_H_
#define PLATFORM_LOCALPEER_LOCALPEER_H_

#include <QObject>
#include <QString>

class QLocalServer;

class QtLocalPeer : public QObject {
    Q_OBJECT
public:
    explicit QtLocalPeer(QObject *parent = nullptr, const QString &appId = QString());

    // True when another instance of this identity runs (this one is not listening).
    bool isClient();
    bool sendMessage(const QString &message, int timeout);
    QString applicationId() const { return m_id; }
    // The socket name derived from the identity.
    QString socketName() const { return m_socketName; }

signals:
    void messageReceived(const QString &message);

private slots:
    void receiveConnection();

private:
    QString m_id;
    QString m_socketName;
    QLocalServer *m_server = nullptr;
};

#endif  // PLATFORM_LOCALPEER_LOCALPEER_H_
