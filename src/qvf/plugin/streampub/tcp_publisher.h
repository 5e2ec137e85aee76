// CTCPPublisher: the publisher that also sends its RTP packets over the media-server link (publish
// flag 0x2), each as a Kvp frame of type 4738 (video) or 4739 (audio).
//
// A packet is written at once while nothing waits before it; otherwise, and while the link is
// down, it joins the send cache, which the writable socket empties oldest first. Packets older
// than 1500 ms are dropped: one per packet while not connected; with a connected but slow link
// the drop policy thins the cache to a fresh key frame and video then waits for the next key
// frame. A reconnection trims the cache to its newest key frame. Every 3 ticks a QoS report
// (45342) goes out by type; two reports in a row under 1 KB/s reset the link.
//
// Threads: the publisher's task thread.
#ifndef QVF_PLUGIN_STREAMPUB_TCP_PUBLISHER_H_
#define QVF_PLUGIN_STREAMPUB_TCP_PUBLISHER_H_

#include <vector>

#include "qvf/plugin/streampub/base_publisher.h"

class QVF_STREAMPUB_API CTCPPublisher : public CPublisher {
public:
    CTCPPublisher() = default;

    int OnExit() override;
    void OnConnected() override;
    void OnSendReady(CServiceHandler *handler) override;
    void OnQosTimer() override;
    void SendRtpPacket(const uint8_t *data, uint32_t length, uint16_t seq, uint32_t packetType) override;

    // Writes the rest of a cached packet: 0 all written, 1 the socket would block, -1 error.
    int SendData(CRtpPkt *pkt);

private:
    std::vector<uint8_t> m_frame;  // the packet being framed
};

#endif
