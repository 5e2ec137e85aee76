// Feeds arbitrary datagrams (at most the 1501 bytes a receive buffer holds) to the broadcast
// server's receive path, as its socket handler does, against a named server with a viewer
// table, a recording container in place of the node (every message it would send is decoded
// by type and dropped; crypto blocks are released) and the capture-chain manager absent or
// present at the input's choice. The first byte picks the sender among four loopback addresses
// and the manager; the rest is the datagram. Each input is also fed twice, as a peer's resend.
#include "qvf/plugin/broadcast/broadcast_server.h"
#include "lan_server_stubs.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > QVF_UDP_RECV_BUFFER + 1)
        return 0;
    static const char *const kIps[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
    static CBroadcastServerService *server = fuzzlan::MakeServer();
    fuzzlan::SetCapturePresent((data[0] & 4) != 0);
    const char *dgram = reinterpret_cast<const char *>(data + 1);
    const uint32_t len = static_cast<uint32_t>(size - 1);
    for (int copy = 0; copy < 2; ++copy)
        server->OnRecvUDPMsg(dgram, len, kIps[data[0] & 3], 9);
    server->OnTimeOut();
    return 0;
}
