// KVDeviceManager: the process-wide object through which the client manages the integration
// server's IP cameras. Each request slot posts its request (kvPostRequest: JSON body, X-Token,
// the transfer time-out of the interval table, so an answer that never comes ends as that
// request's network error) and keeps a copy of it; finished() tells the answers apart by URL
// through one table of operations, reads them, logs failures, shows the operation's message box
// through the notice seam, emits one result signal per answer and, after a listing of devices or
// channels, asks for the recorded streams. The table of recorded streams follows the recording
// answers and the SDK's recording notice (395); the SDK's alarm (54909) naming a device is
// passed on.
//
// Every request goes out under a wire number of its own. A request posted under an explicit
// session replaces the pending one of that session: only the answer to the newest is emitted,
// with that request's fields and the caller's session (-1 stays -1). Answers of no pending
// request, and replies to none of the fourteen addresses, are deleted without a word.
//
// The manager lives on the GUI thread from the first instance() to the end of the program; its
// network manager's replies and the pending requests are released with aboutToQuit.
#ifndef JURISLINE_MODEL_KVDEVICEMANAGER_H_
#define JURISLINE_MODEL_KVDEVICEMANAGER_H_

#include "Jurisline/Model/HTTP_JSON/KVIPCManagerInterface.h"
#include "Jurisline/Model/HTTP_JSON/KVIPCStorage.h"
#include "Jurisline/Model/SDK/KVAlarmNotify.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class QNetworkReply;

class KVDeviceManager : public QObject {
    Q_OBJECT
public:
    static KVDeviceManager *instance();
    ~KVDeviceManager() override;

    // Shows a notice without buttons (title, text, time-out in ms, position flag). UI sets it at
    // start-up to its message box; without one the failures are only logged.
    using NoticeShower = std::function<void(const QString &title, const QString &text, int timeoutMs, int position)>;
    void setNoticeShower(NoticeShower shower) { m_noticeShower = std::move(shower); }

    // A request kept until its answer: the caller's copy.
    template <class Request>
    using PendingMap = QMap<int, Request>;

public slots:
    void requestDeviceList(KVIPCDeviceListRequest &request);
    void requestChannelList(KVIPCChannelListRequest &request);
    void requestDeviceAdd(KVIPCDeviceAddRequest &request);
    void requestDeviceDel(KVIPCDeviceDelRequest &request);
    // A negative session: the answer carries the fresh number the request went out under.
    void requestDeviceSupportTyps(int nSession);
    void requestDeviceSupportTyps();
    // The answer carries nSession as given, -1 too.
    void requestDeviceRecordingList(int nSession);
    void requestDeviceRecordingList();
    void requestDeviceRecordStatus(KVIPCRecordStatusRequest &request);
    void requestDeviceParamInfo(KVIPCDeviceParamRequest &request);
    void requestDeviceParamMod(KVIPCDeviceParamModRequest &request);
    void requestChannelBasicParamMod(KVIPCChannelBasicParamModRequest &request);
    // The channel's first stream; a channel without streams posts nothing.
    void requestStartStorage(KVDeviceChannelInfo channel);
    void requestStartStorage(KVServiceUrl url);
    // Each stream of the channel that the table records with type 2; other types are logged and
    // left, streams not in the table skipped.
    void requestStopStorage(KVDeviceChannelInfo channel);
    // A negative record id takes the table's id of the stream, when it has one.
    void requestStopStorage(KVServiceUrl url, int nRecordID);
    void requestStopStorage(KVServiceUrl url);
    void requestGroupList(KVIPCGroupListRequest &request);
    void requestGroupChannelList(KVIPCGroupChannelListRequest &request);

signals:
    // Replies live only during the emission; listeners copy what they keep.
    void deviceListResult(KVIPCDeviceListResponse &response);
    void channelListResult(KVIPCChannelListResponse &response);
    void deviceAddResult(KVIPCDeviceAddResponse &response);
    void deviceDelResult(KVIPCDeviceDelResponse &response);
    void deviceSupportTypesResult(KVIPCSupportDeviceTypeResponse &response);
    void deviceRecordingListResult(KVIPCRecordingListResponse &response);
    void deviceRecordStatusResult(KVIPCRecordStatusResponse &response);
    void deviceParamInfoResult(KVIPCDeviceParamResponse &response);
    void deviceParamModResult(KVIPCDeviceParamModResponse &response);
    void channelBasicParamModResult(KVIPCChannelBasicParamModResponse &response);
    void channelGroupListResult(KVIPCGroupListResponse &response);
    void groupChannelListResult(KVIPCGroupChannelListResponse &response);
    void deviceInfoChanged(KVDeviceInfo &device);
    void channelInfoChanged(KVDeviceChannelInfo &channel);
    void deviceRecordStatusChanged(KVServiceUrl url, bool isRecording);
    void deviceAlarmNotify(KVAlarmNotify &alarm);

protected slots:
    void finished(QNetworkReply *reply);
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);

private:
    KVDeviceManager();
    struct Texts;
    template <class Request, class Response>
    struct Operation;
    struct Route;

    // Posts request under a fresh wire number and keeps the caller's copy in map, dropping an
    // older pending request of the same explicit session.
    // Returns the wire number (-1: nothing posted after the end of the application).
    template <class Request>
    int post(PendingMap<Request> &map, Request &request, const QUrl &url);
    // Posts a request kept nowhere; the answer will carry `emitted` as its session.
    void postUnkept(KVCommonRequest &request, const QUrl &url, int emitted);
    template <class Request, class Response>
    void answer(const Operation<Request, Response> &op, QNetworkReply *reply, int wire);
    void logError(const char *format, const QString &text);
    void notice(const char *text, int timeoutMs);
    void buildRoutes();
    void releaseNetwork();

    // The per-operation work the table names.
    void completeAddedDevice(const KVIPCDeviceAddRequest *, KVIPCDeviceAddResponse &response);
    void recordStatusAnswered(const KVIPCRecordStatusRequest *request, KVIPCRecordStatusResponse &response);
    void recordingListAnswered(const KVIPCRecordingListRequest *, KVIPCRecordingListResponse &response);
    void paramRead(const KVIPCDeviceParamRequest *, KVIPCDeviceParamResponse &response);
    void paramChanged(const KVIPCDeviceParamModRequest *request, KVIPCDeviceParamModResponse &);
    void channelChanged(const KVIPCChannelBasicParamModRequest *request, KVIPCChannelBasicParamModResponse &);
    void storageStarted(const KVIPCStartStorageReq *, KVIPCStartStorageRsp &);
    void storageStopped(const KVIPCStopStorageReq *, KVIPCStopStorageRsp &);
    void setRecording(const KVServiceUrl &url, int recordID, int recordType);

    std::unique_ptr<QNetworkAccessManager> m_networkManager;
    // The streams known to be recorded on the server.
    QMap<KVServiceUrl, KVStreamRecordInfo> m_mapRecordInfo;
    // Pending requests by the wire number they went out under.
    PendingMap<KVIPCDeviceListRequest> m_mapDeviceListReq;
    PendingMap<KVIPCChannelListRequest> m_mapChannelListReq;
    PendingMap<KVIPCDeviceAddRequest> m_mapDeviceAddReq;
    PendingMap<KVIPCDeviceDelRequest> m_mapDeviceDelReq;
    PendingMap<KVIPCRecordStatusRequest> m_mapRecordStatusReq;
    PendingMap<KVIPCDeviceParamRequest> m_mapDeviceParamReq;
    PendingMap<KVIPCDeviceParamModRequest> m_mapDeviceParamModReq;
    PendingMap<KVIPCChannelBasicParamModRequest> m_mapChannelBasicParamModReq;
    PendingMap<KVIPCGroupListRequest> m_mapGroupListReq;
    PendingMap<KVIPCGroupChannelListRequest> m_mapGroupChannelListReq;
    // The session an unkept request's answer carries, by wire number.
    QHash<int, int> m_unkeptSession;
    std::vector<Route> m_routes;
    NoticeShower m_noticeShower;
};

#endif // JURISLINE_MODEL_KVDEVICEMANAGER_H_
