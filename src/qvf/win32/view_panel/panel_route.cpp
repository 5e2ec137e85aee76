/*
 * Turns one platform message into one call on the sink. RoutePanelMsg picks the record type from
 * the message type, and Decoded gives that record storage and hands it to Read, which fills it and
 * calls the row's lambda. Some rows call a typed handler, others go through ToHost, which passes
 * the type number and an untyped pointer. Nothing is kept between calls, and the sink's answer
 * travels back unchanged, so a sink that itself answers -1 looks the same as a body that did not
 * decode.
 */
#include "qvf/win32/view_panel/panel_route.h"

#include "orx/log/orx_log.h"
#include "orx/msg/orx_msg.h"
#include "qvf/message/qvf_msg_build.h"

#include <memory>

namespace {

template <class T, class Fn>
int Read(const COrxMsg *msg, T &rec, Fn &fn, void (*defaults)(T &))
{
    // Defaults go in before the decode; run afterwards, they would overwrite what the body said.
    if (defaults)
        defaults(rec);
    // Any non-zero result ends here, so fn never sees a record whose decode failed.
    if (QVF_MSG::DecodeOrxMsgBody(msg, rec) != 0)
        return -1;
    return fn(rec);
}

// A record of type T at its defaults (large ones off the stack), read from the body: fn(rec)
// when it decodes, else -1 without a word.
template <class T, class Fn>
int Decoded(const COrxMsg *msg, Fn &&fn, void (*defaults)(T &) = nullptr)
{
    // Decided at compile time for each T, so a large record never takes up stack in its
    // instantiation. The comparison is strict: a record of exactly kStackRecordBytes stays on the
    // stack.
    if constexpr (sizeof(T) > QVF_MSG::kStackRecordBytes) {
        // Freed when this function returns, after fn has run; a sink must copy whatever it wants
        // to keep.
        std::unique_ptr<T> rec(new T);
        return Read(msg, *rec, fn, defaults);
    } else {
        T rec;
        return Read(msg, rec, fn, defaults);
    }
}

template <class T>
int ToHost(const COrxMsg *msg, IPanelRouteSink &sink)
{
    // The number comes from T and not from the message, so the receiver can pick its cast of the
    // untyped pointer by it.
    return Decoded<T>(msg, [&](T &rec) { return sink.ToHost(T::kMsgType, &rec); });
}

// Until a stream says otherwise it has both audio and video, and names no session.
void StreamStatDefaults(CStreamStatNotify &rec)
{
    rec.m_nSessionID = -1;
    rec.m_nAudioStat = 1;
    rec.m_nVideoStat = 1;
}

} // namespace

int RoutePanelMsg(const COrxMsg *msg, IPanelRouteSink &sink)
{
    // msg must not be null, as it is read at once; CPanelWnd::OnWinTaskMsg turns null away before
    // routing.
    const int type = msg->GetMsgType();
    // Case labels must differ, so two records sharing a kMsgType would not compile here.
    switch (type) {
    case CStartPlayRsp::kMsgType:
        return Decoded<CStartPlayRsp>(msg, [&](CStartPlayRsp &r) { return sink.OnStartPlayRsp(r); });
    case CStopPlayRsp::kMsgType:
        return Decoded<CStopPlayRsp>(msg, [&](CStopPlayRsp &r) { return sink.OnStopPlayRsp(r); });
    case CPlayBackRange::kMsgType:
        return Decoded<CPlayBackRange>(msg, [&](CPlayBackRange &r) { return sink.OnPlayBackRange(r); });
    case CNotifyPlayTimeMsg::kMsgType:
        return Decoded<CNotifyPlayTimeMsg>(msg, [&](CNotifyPlayTimeMsg &r) { return sink.OnNotifyPlayTime(r); });
    case CGetMediaInfoRsp::kMsgType:
        return Decoded<CGetMediaInfoRsp>(msg, [&](CGetMediaInfoRsp &r) { return sink.OnGetMediaInfoRsp(r); });
    case CQvfFindCaptureDeviceRsp::kMsgType:
        return Decoded<CQvfFindCaptureDeviceRsp>(
            msg, [&](CQvfFindCaptureDeviceRsp &r) { return sink.OnFindCaptureDeviceRsp(r); });
    case CQvfLanUDPStreamStopped::kMsgType:
        return Decoded<CQvfLanUDPStreamStopped>(
            msg, [&](CQvfLanUDPStreamStopped &r) { return sink.OnLanUDPStreamStopped(r); });
    case CQvfCaptureDeviceNotAliveNotify::kMsgType:
        return Decoded<CQvfCaptureDeviceNotAliveNotify>(
            msg, [&](CQvfCaptureDeviceNotAliveNotify &r) { return sink.OnCaptureDeviceNotAliveNotify(r); });
    case CQvfViewerNotAliveNotify::kMsgType:
        return Decoded<CQvfViewerNotAliveNotify>(
            msg, [&](CQvfViewerNotAliveNotify &r) { return sink.OnViewerNotAliveNotify(r); });
    case CQvfCommonUDPMsg::kMsgType:
        return Decoded<CQvfCommonUDPMsg>(msg, [&](CQvfCommonUDPMsg &r) { return sink.OnCommonUDPMsg(r); });
    case CStreamStatNotify::kMsgType:
        // The one row that passes a defaults function; the others start from what the record's
        // constructor sets.
        return Decoded<CStreamStatNotify>(
            msg, [&](CStreamStatNotify &r) { return sink.OnStreamStatNotify(r); }, &StreamStatDefaults);
    // In the ToHost rows, label and template argument must name the same record: a mismatch still
    // compiles, but would decode the body as the other type and report that type's number.
    case CStartAVCaptureRsp::kMsgType:
        return ToHost<CStartAVCaptureRsp>(msg, sink);
    case CPlayVideoSizeChange::kMsgType:
        return ToHost<CPlayVideoSizeChange>(msg, sink);
    case CSnapShotRsp::kMsgType:
        return ToHost<CSnapShotRsp>(msg, sink);
    // The row still has an effect: a bad body gives -1 instead of 0, and the type stays out of the
    // warning below.
    case QVF_GW::CPlaybackSTCRsp::kMsgType:
        // The play-chain manager's playback address: read, then dropped.
        return Decoded<QVF_GW::CPlaybackSTCRsp>(msg, [](QVF_GW::CPlaybackSTCRsp &) { return 0; });
    case CDownloadSizeNotify::kMsgType:
        return ToHost<CDownloadSizeNotify>(msg, sink);
    case CCaptureQualityNotify::kMsgType:
        return ToHost<CCaptureQualityNotify>(msg, sink);
    case CRtcTranscodingCtrlRsp::kMsgType:
        return ToHost<CRtcTranscodingCtrlRsp>(msg, sink);
    case QVF_GW::CCmAddUserRsp::kMsgType:
        return ToHost<QVF_GW::CCmAddUserRsp>(msg, sink);
    case CCmMsgStartSessionRsp::kMsgType:
        return ToHost<CCmMsgStartSessionRsp>(msg, sink);
    case CCmMsgInitRsp::kMsgType:
        return ToHost<CCmMsgInitRsp>(msg, sink);
    case CCmMsgExitRsp::kMsgType:
        return ToHost<CCmMsgExitRsp>(msg, sink);
    case CCmKeyExpiredNotfy::kMsgType: {
        // No body is read: the host gets an empty record.
        CCmKeyExpiredNotfy rec;
        // With no decode step, a damaged body cannot stop this notice from reaching the host.
        return sink.ToHost(CCmKeyExpiredNotfy::kMsgType, &rec);
    }
    case CCmChangePwdRsp::kMsgType:
        return ToHost<CCmChangePwdRsp>(msg, sink);
    case CCmMsgCtrlRsp::kMsgType:
        return ToHost<CCmMsgCtrlRsp>(msg, sink);
    case CCmGetCallIdRsp::kMsgType:
        return ToHost<CCmGetCallIdRsp>(msg, sink);
    case QVF_GW::CCmErrorReportMsg::kMsgType:
        return ToHost<QVF_GW::CCmErrorReportMsg>(msg, sink);
    case CCmMsgProcessIMRsp::kMsgType:
        return ToHost<CCmMsgProcessIMRsp>(msg, sink);
    // The 0 returned here equals a sink's own 0, so only the log shows that a message had no row.
    default:
        ORX_LOG_WARNING("unknow msg type:%d", type);
        return 0;
    }
}
