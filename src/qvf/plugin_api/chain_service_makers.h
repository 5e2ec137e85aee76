// The makers of a play chain's services. Each library that carries a chain's source or decoder
// exports one function that builds its service for one chain: task type and task id (the chain
// id) set, the chain's addresses handed over as the class takes them (setters or members). The
// service comes back unregistered and is the caller's; the play-chain manager registers it
// (through a container for the RTSP services) and deletes it only when no one took it. Null
// when memory runs out.
//
// Any thread; the makers keep no state.
#ifndef QVF_PLUGIN_API_CHAIN_SERVICE_MAKERS_H_
#define QVF_PLUGIN_API_CHAIN_SERVICE_MAKERS_H_

#include <cstdint>

#include "orx/msg/orx_msg.h"
#include "qvf/plugin_api/vdecode_interface.h"

class COrxService;
class IOrxTask;

#define QVF_CHAIN_MAKER_API __attribute__((visibility("default")))

// Task types of a chain's services.
enum EChainTaskType : short {
    CHAIN_MANAGER_TASK_TYPE = 15264,
    CHAIN_VDECODE_TASK_TYPE = 15266,
    CHAIN_ADECODE_TASK_TYPE = 15267,
    CHAIN_VRENDER_TASK_TYPE = 15268,
    CHAIN_ARENDER_TASK_TYPE = 15269,
    CHAIN_RTSPSRC_TASK_TYPE = 15274,
    CHAIN_FILEPLAY_TASK_TYPE = 15277,
    CHAIN_LANUDP_TASK_TYPE = 15281,
    CHAIN_RTSPFETCH_TASK_TYPE = 15283,
    CHAIN_RTCSVC_TASK_TYPE = 15286,
    CHAIN_RTCSRC_TASK_TYPE = 15287,
    CHAIN_P2P_TASK_TYPE = 15290
};

// The addresses of one chain (this node's type and id in each).
struct SChainAddresses {
    COrxMsgAddr source;
    COrxMsgAddr audioDecoder;
    COrxMsgAddr videoDecoder;
    COrxMsgAddr audioRender;
    COrxMsgAddr videoRender;
    COrxMsgAddr requester;
    COrxMsgAddr manager;
};

// Sources (rtspsrc, rtspfetch: container services; fileplay, rtcsrc: tasks).
QVF_CHAIN_MAKER_API COrxService *QvfMakeRtspsrcService(short chainId, const SChainAddresses &addrs);
QVF_CHAIN_MAKER_API COrxService *QvfMakeRtspfetchService(short chainId, const SChainAddresses &addrs);
QVF_CHAIN_MAKER_API IOrxTask *QvfMakeFileplayService(short chainId, const SChainAddresses &addrs);
QVF_CHAIN_MAKER_API IOrxTask *QvfMakeRtcsrcService(short chainId, const SChainAddresses &addrs);
// Decoders.
QVF_CHAIN_MAKER_API IOrxTask *QvfMakeVdecodeService(short chainId, const SChainAddresses &addrs,
                                                    const CVdecodeAllocatorMap &decoders);
QVF_CHAIN_MAKER_API IOrxTask *QvfMakeAdecodeService(short chainId, const SChainAddresses &addrs);

#endif  // QVF_PLUGIN_API_CHAIN_SERVICE_MAKERS_H_
