// Feeds arbitrary bodies to the gateway's decoders of what servers and local tasks send it.
// The first byte picks the record (the order of relaygw_seeds.py); the rest is its body. A body
// that decodes must encode to exactly BinarySize bytes, no more than it read, and decode again
// to the same bytes. Carriers also have their text read as the registration replies and masked
// for the log. Counts come from the input: a huge one must fail without growing anything.
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_gateway_msg.h"

#include "fuzz_record_roundtrip.h"

#include <cstdint>
#include <string>

namespace {

template <class T> void Check(const uint8_t *body, size_t len)
{
    T rec;
    fuzzrec::RoundTrip(rec, body, len, 4);  // a tail list whose count is missing adds four bytes
}

void CheckCarrier(const uint8_t *body, size_t len)
{
    CKvCommonMsg msg;
    if (!fuzzrec::RoundTrip(msg, body, len, 4))
        return;
    (void)QVF_MSG::CommonMsgLogText(msg);
    CUserRegisterRsp reg;
    DecodeJsonToMsg(reg, msg.m_strBody);
    QVF_GW::CUserKeepAliveRsp ka;
    DecodeJsonToMsg(ka, msg.m_strBody);
    QVF_GW::CUserReconnectRsp rc;
    DecodeJsonToMsg(rc, msg.m_strBody);
}

typedef void (*CheckFn)(const uint8_t *, size_t);

const CheckFn kChecks[] = {
    CheckCarrier,                                   // 0: 35 both ways
    Check<QVF_GW::CGetDynamicUrlSTCRsp>,            // 1: 384
    Check<QVF_GW::CPlaybackSTCRsp>,                 // 2: 419
    Check<QVF_GW::CStartMobileRecordRsp>,           // 3: 589
    Check<QVF_GW::CStopMobileRecordRsp>,            // 4: 591
    Check<QVF_GW::CStartRecordRsp>,                 // 5: 4723
    Check<QVF_GW::CStopRecordRsp>,                  // 6: 4726
    Check<QVF_GW::CKeyServerRawData>,               // 7: 5082
    Check<QVF_GW::CEncryptCallIDRsp>,               // 8: 5084, 5088
    Check<QVF_GW::CResultSessionRsp>,               // 9: 5111, 55030
    Check<QVF_GW::CQVFGetFaceFeatureCodeRsp>,       // 10: 54976
    Check<QVF_GW::CSDKGetFaceRecPersonPicInfoRsp>,  // 11: 55014
    Check<QVF_GW::CSDKAddFaceRecPersonPicInfoRsp>,  // 12: 55022
    Check<QVF_GW::CSDKDownloadSnapRsp>,             // 13: 55040
    Check<QVF_GW::CStartRecordByUrlReq>,            // 14: 45033, 45034
    Check<QVF_GW::CQvfConfigServerConnection>,      // 15: 45369
    Check<QVF_GW::CQvfRegistOcx>,                   // 16: 45409
    Check<QVF_GW::CSDKGetFaceRecPersonPicInfoReq>,  // 17: 55013
    Check<QVF_GW::CSDKDownloadSnapReq>,             // 18: 55043
    Check<QVF_GW::CSDKAddFaceRecPersonPicInfoReq>,  // 19: 55021
    Check<QVF_GW::CSDKModFaceRecPersonPicInfoReq>,  // 20: 55029
    Check<QVF_GW::CCmMsgRawData>,                   // 21: 45436
    Check<QVF_GW::CCmKeyServerReq>,                 // 22: 45451
    Check<QVF_GW::CCmAddUserReq>,                   // 23: 45443
    Check<CDownloadFRBlackListReq>,                 // 24: 45054
    Check<CQvfConnectServer>,                       // 25: 45356
    Check<CQvfConnectionControl>,                   // 26: 45399
    Check<CReportGpsReq>,                           // 27: 54262
    Check<CCmGetCallIdReq>,                         // 28: 45441
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t count = sizeof kChecks / sizeof kChecks[0];
    kChecks[data[0] % count](data + 1, size - 1);
    return 0;
}
