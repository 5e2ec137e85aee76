// Feeds arbitrary bodies to the decoders of the local binary records and the crypto module's
// records. The first byte picks the record (0xFB the peer data, 0xFC to 0xFF the four frame
// records of the crypto module); the rest is its body. A body that decodes must encode to
// exactly BinarySize bytes, those bytes must decode again to the same bytes, and its JSON text
// is written as well. Counts of lists and strings come from the input, so a huge count must
// fail without growing anything (ASan's allocation limit shows it).
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_local_msg.h"

#include "fuzz_record_roundtrip.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

template <class T> void DecodeAndReencode(const uint8_t *body, size_t len)
{
    T rec;
    // Canonical bytes never exceed what was read (bools become 0 or 1, the rest is copied).
    if (!fuzzrec::RoundTrip(rec, body, len))
        return;
    // The callback text of any decoded record: never empty, floats of any size written whole.
    COrxString json;
    if (EncodeMsgToJson(rec, json) != 0 || json.length() < 2 || json.c_str()[0] != '{')
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    switch (data[0]) {
    case 0xFB:
        DecodeAndReencode<CQvfTrans2PeerMsg>(data + 1, size - 1);
        return 0;
    case 0xFC:
        DecodeAndReencode<CCmMsgEncryptReq>(data + 1, size - 1);
        return 0;
    case 0xFD:
        DecodeAndReencode<CCmMsgEncryptRsp>(data + 1, size - 1);
        return 0;
    case 0xFE:
        DecodeAndReencode<CCmMsgDecryptReq>(data + 1, size - 1);
        return 0;
    case 0xFF:
        DecodeAndReencode<CCmMsgDecryptRsp>(data + 1, size - 1);
        return 0;
    default:
        break;
    }
    const size_t count = sizeof QVF_MSG::kLocalMsgTypes / sizeof QVF_MSG::kLocalMsgTypes[0];
    const int type = QVF_MSG::kLocalMsgTypes[data[0] % count];
    QVF_MSG::WithLocalRecordType(type, [&](auto *tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        DecodeAndReencode<T>(data + 1, size - 1);
    });
    return 0;
}
