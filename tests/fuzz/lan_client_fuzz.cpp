// Feeds arbitrary datagrams (at most the 1501 bytes a receive buffer holds) to the broadcast
// client's receive path, as its socket handler does, against a client that searches and views
// two devices, in the recording container of lan_server_stubs.cpp (device reports are decoded
// and dropped). The first byte picks the sender among four loopback addresses; the rest is the
// datagram.
#include "qvf/plugin/broadcast/broadcast_client.h"
#include "lan_server_stubs.h"

#include <cstdint>
#include <vector>

namespace {

CBroadcastClientService *MakeClient()
{
    CBroadcastClientService *client = fuzzlan::MakeClientInContainer();
    for (const char *ip : {"127.0.0.1", "127.0.0.2"}) {
        CQvfViewCaptureDeviceReq view;
        view.m_strIP = ip;
        client->OnOrxService(view, COrxMsgAddr());
    }
    return client;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > QVF_UDP_RECV_BUFFER + 1)
        return 0;
    static const char *const kIps[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
    static CBroadcastClientService *client = MakeClient();
    client->OnRecvUDPMsg(reinterpret_cast<const char *>(data + 1), static_cast<uint32_t>(size - 1),
                         kIps[data[0] & 3], 4985);
    return 0;
}
