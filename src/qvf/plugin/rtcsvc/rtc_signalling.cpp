/*
 * Wraps an encoded carrier message in a length and type header for sending, and unwraps received
 * bodies.
 */
#include "qvf/plugin/rtcsvc/rtc_signalling.h"

#include "orx/log/orx_log.h"
#include "qvf/plugin/rtcsvc/rtc_classes.h"

bool RtcBuildSignallingFrame(const CKvCommonMsg &carrier, std::vector<uint8_t> &frame)
{
    uint64_t body = QVF_MSG::BinarySize(carrier);
    // Summed in 64 bits, so a huge body cannot wrap to a small total and pass the limit; frame is
    // untouched on refusal.
    uint64_t total = RTC_PACKET_HEADER + body;
    if (total > RTC_MAX_PACKET)
        return false;
    frame.assign(static_cast<size_t>(total), 0);
    // The length field counts the header too, as the TCP frame cutter expects.
    RtcPut32(frame.data(), static_cast<uint32_t>(total));
    RtcPut32(frame.data() + 4, RTC_FRAME_SIGNALLING);
    QVF_MSG::EncodeBinary(carrier, reinterpret_cast<char *>(frame.data() + RTC_PACKET_HEADER));
    return true;
}

bool RtcDecodeCarrier(const uint8_t *body, uint32_t len, CKvCommonMsg &carrier)
{
    if (!body || QVF_MSG::DecodeBinary(carrier, body, len) != 0) {
        ORX_LOG_ERROR("decode CKvCommonMsg error");
        return false;
    }
    return true;
}

void RtcLogEncodeFailure(const char *name, int rc)
{
    ORX_LOG_ERROR("encode json string failed, all field are options, msg type:%s, ret:%d", name, rc);
}
