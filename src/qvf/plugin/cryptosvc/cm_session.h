// One encrypted call of the crypto-module service: created by the first start request of its
// id, held once by the service's session map (one reference) until its stop request or the
// task's stop. Used on the service's thread only.
#ifndef QVF_PLUGIN_CRYPTOSVC_CM_SESSION_H_
#define QVF_PLUGIN_CRYPTOSVC_CM_SESSION_H_

#include <cstdint>

#include "orx/base/orx_string.h"
#include "orx/msg/orx_msg.h"
#include "qvf/lib/common/rc_alloc.h"

class CCmSession : public RcObject {
public:
    uint32_t m_nSessionId = 0;
    uint8_t m_bInitiator = 0;    // set: this side invites the peer to an offline talk
    uint8_t m_nCallType = 1;     // 1 one-to-one, 2 group
    uint8_t m_nNetworkMode = 1;  // 1 online (key server), other values offline
    uint16_t m_nParam = 0;       // kept from the start request
    int m_nState = 0;            // 2 starting, 3 keyed, -1 failed
    COrxString m_strPeerId;
    COrxString m_strPeerAddr;
    COrxMsgAddr m_requester{0, 0, 0, 0};

protected:
    ~CCmSession() override {}
};

#endif
