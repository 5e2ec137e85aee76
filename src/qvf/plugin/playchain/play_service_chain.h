// CPlayServiceChain: the services of one play session (source, decoders, renderers), as far
// as the play-chain manager's session table needs them: who opened the session, and the
// release of every service. The manager owns each chain and deletes it after ReleaseAllService.
#ifndef QVF_PLUGIN_PLAYCHAIN_PLAY_SERVICE_CHAIN_H_
#define QVF_PLUGIN_PLAYCHAIN_PLAY_SERVICE_CHAIN_H_

#include "orx/msg/orx_msg.h"

class CPlayServiceChain {
public:
    CPlayServiceChain() : m_requesterAddr(0, 0, 0, 0) {}
    virtual ~CPlayServiceChain() {}
    CPlayServiceChain(const CPlayServiceChain &) = delete;
    CPlayServiceChain &operator=(const CPlayServiceChain &) = delete;

    // Stops and lets go of every service of the chain; runs on the manager's thread.
    virtual void ReleaseAllService() {}

    const COrxMsgAddr &GetRequesterAddr() const { return m_requesterAddr; }
    void SetRequesterAddr(const COrxMsgAddr &addr) { m_requesterAddr = addr; }

private:
    COrxMsgAddr m_requesterAddr;  // the task that opened the session
};

#endif  // QVF_PLUGIN_PLAYCHAIN_PLAY_SERVICE_CHAIN_H_
