// Feeds arbitrary frames to the receiving side of the platform message: the wire header read
// in place (NtohHeader), the receiver's length check, a clone, and the configuration-change
// body decoded from what follows the header.
#include "orx/configure/orx_configure_manager.h"
#include "orx/msg/orx_msg.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < ORX_MSG_WIRE_HEADER_LEN || size > (1u << 20))
        return 0;
    COrxMsg *msg = ORX::NewOrxMsg(static_cast<unsigned>(size - ORX_MSG_WIRE_HEADER_LEN));
    if (!msg)
        return 0;
    std::memcpy(msg->GetWirePtr(), data, size);
    msg->NtohHeader();
    // A receiver takes a frame only when its length field says what arrived.
    if (msg->m_nTotalLen == static_cast<int32_t>(size)) {
        COrxMsg *copy = ORX::OrxClone(msg);
        if (copy) {
            if (copy->GetBodyLen() != msg->GetBodyLen() ||
                std::memcmp(copy->GetMessageBodyPtr(), msg->GetMessageBodyPtr(), msg->GetBodyLen()) != 0)
                __builtin_trap();
            ORX::FreeOrxMsg(copy);
        }
        CConfigureChangeMessage change;
        if (change.Decode(msg->GetMessageBodyPtr(), msg->GetBodyLen()) == 0) {
            for (const COrxString &name : change.m_names)
                if (name.length() > msg->GetBodyLen())
                    __builtin_trap();
            // What decodes encodes back to a body of the same fields.
            const unsigned size = CConfigureChangeMessage::EncodedSize(change.m_names);
            std::string body(size, '\0');
            if (CConfigureChangeMessage::Encode(change.m_nValue, change.m_names, &body[0], size) != static_cast<int>(size))
                __builtin_trap();
            CConfigureChangeMessage again;
            if (again.Decode(body.data(), size) != 0 || again.m_names.size() != change.m_names.size())
                __builtin_trap();
        }
    }
    ORX::FreeOrxMsg(msg);
    return 0;
}
