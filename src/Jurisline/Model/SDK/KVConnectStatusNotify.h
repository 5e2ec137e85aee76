// KVConnectStatusNotify: the SDK's notice (45035) of the client's connection to the server,
// read from its JSON text at construction. Built on the stack of the receiver's datagram
// handler and dropped there. GUI thread only.
#ifndef JURISLINE_MODEL_SDK_KVCONNECTSTATUSNOTIFY_H_
#define JURISLINE_MODEL_SDK_KVCONNECTSTATUSNOTIFY_H_

#include <QByteArray>
#include <QObject>

class KVConnectStatusNotify : public QObject {
    Q_OBJECT
public:
    // Text that is not JSON: one ERROR line, the status stays -2.
    explicit KVConnectStatusNotify(const QByteArray &json, QObject *parent = nullptr);

    // 1 connected again, 0 reconnecting, -1 lost; -2 when the notice carried no number.
    int m_nConnectStatus = -2;

private:
    void parse(const QByteArray &json);
};

#endif // JURISLINE_MODEL_SDK_KVCONNECTSTATUSNOTIFY_H_
