// Frames of the RTC signalling link: a JSON message in a CKvCommonMsg carrier, behind the RTC
// packet header with frame type 35 (25 bytes around the JSON text).
#ifndef QVF_PLUGIN_RTCSVC_RTC_SIGNALLING_H_
#define QVF_PLUGIN_RTCSVC_RTC_SIGNALLING_H_

#include <cstdint>
#include <vector>

#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_rtc_msg.h"

enum { RTC_FRAME_SIGNALLING = 35 };

// The whole frame for a carrier; false when it would pass the largest packet.
bool RtcBuildSignallingFrame(const CKvCommonMsg &carrier, std::vector<uint8_t> &frame);
// Reads the carrier from a frame body; false (logged "decode CKvCommonMsg error") when the
// body is short or its text length runs past it.
bool RtcDecodeCarrier(const uint8_t *body, uint32_t len, CKvCommonMsg &carrier);
void RtcLogEncodeFailure(const char *name, int rc);

// The frame of one signalling message; false (logged) when it does not encode.
template <class T> bool RtcEncodeSignalling(const T &msg, std::vector<uint8_t> &frame)
{
    CKvCommonMsg carrier;
    int rc = EncodeMsgToJson(msg, carrier.m_strBody);
    if (rc != 0 || carrier.m_strBody.length() == 0) {
        RtcLogEncodeFailure(T::kRecordName, rc);
        return false;
    }
    carrier.m_nMsgType = T::kMsgType;
    carrier.m_nSeqNo = -1;
    carrier.m_nSender = -1;
    carrier.m_bNotify = false;
    return RtcBuildSignallingFrame(carrier, frame);
}

// The carried message; false (logged by the catalogue) when it does not decode.
template <class T> bool RtcDecodeSignalling(const CKvCommonMsg &carrier, T &msg)
{
    return carrier.m_nMsgType == T::kMsgType && DecodeJsonToMsg(msg, carrier.m_strBody) == 0;
}

#endif
