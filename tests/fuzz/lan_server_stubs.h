// The node around the broadcast server in lan_server_fuzz: a recording container, the
// capture-chain manager's presence, no configuration.
#ifndef TESTS_FUZZ_LAN_SERVER_STUBS_H_
#define TESTS_FUZZ_LAN_SERVER_STUBS_H_

class CBroadcastServerService;
class CBroadcastClientService;

namespace fuzzlan {
// A named server in the recording container, with its socket on 127.0.0.1.
CBroadcastServerService *MakeServer();
void SetCapturePresent(bool present);
// A client in the recording container, without a socket.
CBroadcastClientService *MakeClientInContainer();
} // namespace fuzzlan

#endif
