// Feeds arbitrary byte streams, as a peer node would send them, through the long connection's
// frame rule and the OTP readers: shake-hand answers, claimed identities and message-type lists.
// The type list must hold only distinct types that were wholly in the body, never more than
// the cap; nothing may read past a frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "orx/msg/orx_msg.h"
#include "orx/protocol/long_connect/orx_msg_frame.h"
#include "orx/protocol/otp/otp_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string stream(reinterpret_cast<const char *>(data), size);
    size_t pos = 0;
    while (pos < stream.size()) {
        int count = 0;
        COrxMsg *msg = nullptr;
        if (ORX::OrxCutMsgFrame(stream.data() + pos, static_cast<int>(stream.size() - pos), count, msg) != 0)
            break;
        if (!msg)
            break;
        const int ack = ORX_OTP::ReadShakeHandAck(*msg);
        if (ack < -2 || ack > 1)
            std::abort();
        const COrxMsgAddr &src = msg->GetSrcMsgAddr();
        const int claim = ORX_OTP::CheckClaim(src.m_nNodeType, src.m_nNodeID, 1831, 1);
        if (claim == 0 && (src.m_nNodeType == 0 || src.m_nNodeID == 0))
            std::abort();
        // Every message is also read as a type list: the body is what a peer chose.
        std::vector<int32_t> types;
        ORX_OTP::ParseTypeList(msg->GetMessageBodyPtr(), msg->GetBodyLen(), types);
        const size_t room = msg->GetBodyLen() < 4 ? 0 : (msg->GetBodyLen() - 4) / 4;
        if (types.size() > room || types.size() > ORX_OTP::MAX_LIST_TYPES)
            std::abort();
        if (std::set<int32_t>(types.begin(), types.end()).size() != types.size())
            std::abort();
        ORX::FreeOrxMsg(msg);
        pos += static_cast<size_t>(count);
    }
    return 0;
}
