// Feeds arbitrary datagrams (at most the 1501 bytes a receive buffer holds) to the LAN receive
// check and, when they pass, to the body decoder of their type, as the broadcast server and
// client do. A body that decodes must re-encode to canonical bytes that decode again the same.
// Text and blob counts come from the input: a huge count must fail without allocating.
#include "qvf/message/qvf_msg_broadcast.h"
#include "qvf/plugin/broadcast/udp_msg_header.h"

#include "fuzz_record_roundtrip.h"

#include <cstdint>
#include <type_traits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > QVF_UDP_RECV_BUFFER)
        return 0;
    CUDPMsgHeader header;
    const EUDPCheck check = CheckUDPDatagram(data, static_cast<uint32_t>(size), header);
    if (check != UDP_CHECK_OK)
        return 0;
    if (header.m_nTotalLen != size || size < QVF_UDP_HEADER_LEN)
        __builtin_trap();
    QVF_MSG::WithLanBodyType(header.m_nType, [&](auto *tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        T rec;
        const bool decoded = DecodeUDPBody(data, header, rec);
        T again;
        if (decoded != fuzzrec::RoundTrip(again, data + QVF_UDP_HEADER_LEN, size - QVF_UDP_HEADER_LEN))
            __builtin_trap();
    });
    return 0;
}
