// KVDeviceManager: the process-wide object through which the client asks the integration server
// for its IP cameras. Here the device list: requestDeviceList posts the request (kvPostRequest:
// JSON body, X-Token, the 30 s transfer time-out) and keeps a copy of it by the session it went
// out under (the request's own, or a fresh one when negative); the answer is read and emitted as
// deviceListResult, carrying the request's session and domain code. A failed answer (transport
// error, a result code other than 0, a text that is not JSON) is logged and emitted all the same,
// the transport error as its number and text. An answer whose session is not pending (a second
// answer, another request of that session since) is dropped; every reply is deleted.
//
// The manager and its network manager live on the GUI thread from the first instance() to the
// end of the program; the pending requests are released with the application's aboutToQuit.
#ifndef JURISLINE_MODEL_KVDEVICEMANAGER_H_
#define JURISLINE_MODEL_KVDEVICEMANAGER_H_

#include "Jurisline/Model/HTTP_JSON/KVIPCManagerInterface.h"

#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>

class QNetworkReply;

class KVDeviceManager : public QObject {
    Q_OBJECT
public:
    static KVDeviceManager *instance();

public slots:
    void requestDeviceList(KVIPCDeviceListRequest &request);

signals:
    // The reply lives only during the emission; listeners copy what they keep.
    void deviceListResult(KVIPCDeviceListResponse &response);

protected slots:
    void finished(QNetworkReply *reply);

private:
    KVDeviceManager();

    QNetworkAccessManager m_networkManager;
    // Pending device list requests by the session they were posted under.
    QMap<int, KVIPCDeviceListRequest> m_mapDeviceListReq;
};

#endif // JURISLINE_MODEL_KVDEVICEMANAGER_H_
