// A Kvp server on 127.0.0.1 that a test drives frame by frame: it accepts one connection of the
// gateway, reads its frames (heartbeats skipped) and writes records or heartbeats back.
#ifndef TESTS_SUPPORT_QVF_TEST_SERVER_PEER_H_
#define TESTS_SUPPORT_QVF_TEST_SERVER_PEER_H_

#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_gateway_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/orx_test_loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace orxtest {

// One Kvp frame read by the server peer.
struct Frame {
    uint32_t type = 0;
    std::string body;
};

// The server side of one accepted connection: frames in and out, heartbeats skipped.
class CServerPeer {
public:
    CServerPeer() = default;
    ~CServerPeer() { Close(); }
    uint16_t Port() const { return m_listener.Port(); }
    bool Accept(int ms = 15000)
    {
        Close();
        m_fd = m_listener.Accept(ms);
        m_buf.clear();
        return m_fd >= 0;
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int Fd() const { return m_fd; }

    // The next frame other than a heartbeat within ms; false on time-out or close.
    bool Read(Frame &f, int ms = 15000)
    {
        for (;;) {
            if (m_buf.size() >= 8) {
                uint32_t len = Be32(m_buf.data()), type = Be32(m_buf.data() + 4);
                if (len < 8)
                    return false;
                if (m_buf.size() >= len) {
                    f.type = type;
                    f.body = m_buf.substr(8, len - 8);
                    m_buf.erase(0, len);
                    if (type == 21)
                        continue;
                    return true;
                }
            }
            pollfd p{m_fd, POLLIN, 0};
            if (m_fd < 0 || ::poll(&p, 1, ms) != 1)
                return false;
            char tmp[4096];
            ssize_t n = ::recv(m_fd, tmp, sizeof tmp, 0);
            if (n <= 0)
                return false;
            m_buf.append(tmp, static_cast<size_t>(n));
        }
    }
    // The carrier of the next frame (which must be type 35).
    bool ReadCarrier(CKvCommonMsg &m, int ms = 15000)
    {
        Frame f;
        if (!Read(f, ms) || f.type != 35)
            return false;
        return QVF_MSG::DecodeBinary(m, f.body.data(), static_cast<uint32_t>(f.body.size())) == 0;
    }
    // True when nothing but heartbeats arrives within ms.
    bool Quiet(int ms = 200)
    {
        Frame f;
        return !Read(f, ms);
    }
    template <class R>
    bool Send(const R &rec, uint32_t type)
    {
        std::string frame;
        return QVF_GW::EncodeKvpFrame(rec, type, frame) == 0 && orx_test::WriteAll(m_fd, frame);
    }
    // A carrier from the server (sender 1): type, sequence number and JSON body.
    bool SendCarrier(int type, int seq, const std::string &json)
    {
        CKvCommonMsg m;
        m.m_strBody = COrxString(json.c_str());
        m.m_nMsgType = type;
        m.m_nSeqNo = seq;
        m.m_nSender = 1;
        return Send(m, 35);
    }
    bool SendHeartbeat()
    {
        static const char hb[10] = {0, 0, 0, 10, 0, 0, 0, 21, 0, 0};
        return orx_test::WriteAll(m_fd, std::string(hb, sizeof hb));
    }

private:
    static uint32_t Be32(const char *p)
    {
        const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
        return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
    }

    orx_test::CLoopbackListener m_listener;
    int m_fd = -1;
    std::string m_buf;
};

} // namespace orxtest

#endif // TESTS_SUPPORT_QVF_TEST_SERVER_PEER_H_
