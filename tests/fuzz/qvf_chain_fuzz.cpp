// Feeds arbitrary bodies to the decoders of the play chain's records, the ones the play-chain
// manager and the sources take from other tasks, and of the capture chain's records that the
// video encoders, the recorder and the chain take and send. The first byte picks the record; the rest is
// its body. A body that decodes must encode to at most the bytes read, and those bytes must
// decode again to the same bytes. List counts come from the input, so a huge count must fail
// without growing anything.
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/message/qvf_chain_msg.h"

#include "fuzz_record_roundtrip.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

template <class T> void DecodeAndReencode(const uint8_t *body, size_t len)
{
    T rec;
    fuzzrec::RoundTrip(rec, body, len);
}

typedef void (*Decoder)(const uint8_t *, size_t);

const Decoder kDecoders[] = {
    DecodeAndReencode<CInitMediaReq>,        DecodeAndReencode<CInitMediaRsp>,
    DecodeAndReencode<CPauseReq>,            DecodeAndReencode<CPlayVideoSizeChange>,
    DecodeAndReencode<CReconnectServerRsp>,  DecodeAndReencode<CResetStreamReq>,
    DecodeAndReencode<CStreamInfoNotify>,    DecodeAndReencode<CGetPlayTimeReq>,
    DecodeAndReencode<CGetPlayTimeRsp>,      DecodeAndReencode<CGetDrawAllocatorReq>,
    DecodeAndReencode<CGetDrawAllocatorRsp>, DecodeAndReencode<CStreamVideoPrerolled>,
    DecodeAndReencode<CPlayVadActivityNotify>, DecodeAndReencode<CPlayLanUDPStreamReq>,
    DecodeAndReencode<CChainPlayControlReq>,
    DecodeAndReencode<CQosStreamAdapt>,      DecodeAndReencode<CVideoEncodeSizeNotify>,
    DecodeAndReencode<CSnapShotRsp>,         DecodeAndReencode<CQvfSetSynPoint>,
    DecodeAndReencode<CEnableFaceProcessReq>,
    DecodeAndReencode<CChangeCameraIDRsp>,   DecodeAndReencode<CChangeMicIDRsp>,
    DecodeAndReencode<CEnableFaceDectectRsp>, DecodeAndReencode<CGetCaptureMediaInfoRsp>,
    DecodeAndReencode<CEnableQosFlagReq>,    DecodeAndReencode<CQvfLanUDPStreamStopped>,
    DecodeAndReencode<CLanPublishStateNotify>, DecodeAndReencode<CCaptureChainIgnoredReq>,
    DecodeAndReencode<CLocalRecordControlRsp>, DecodeAndReencode<CMediaStateNotify>,
    DecodeAndReencode<CUpdateCaptureParametersReq>, DecodeAndReencode<CResizeCaptureWindowReq>,
    DecodeAndReencode<CGetCaptureMediaInfoReq>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    kDecoders[data[0] % (sizeof kDecoders / sizeof kDecoders[0])](data + 1, size - 1);
    return 0;
}
