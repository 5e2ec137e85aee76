// The UDP socket handlers of an RTSP source whose RTP travels over UDP, one pair per track.
//
// CRtpMediaHandler reads RTP datagrams (up to 1 MiB each, into a buffer of its own) and hands
// them to the media source as they are. CSourceRtcpMediaHandler reads RTCP (sender reports go to
// the media source's lineup, a BYE ends the stream of its media session) and sends a 60-byte RR + SDES every 10 ticks with the server's
// SSRC + 1 as sender.
//
// Open connects the socket to the server's port, so only that peer's datagrams arrive, and
// registers the handler for reading; a failed connect or registration leaves it closed and
// unregistered. Close unregisters and closes; the reactor holds a reference while registered.
// Handlers are made with new and freed through ReleaseServiceHandler. Runs on the service's
// task thread.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTP_MEDIA_HANDLER_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTP_MEDIA_HANDLER_H_

#include <cstdint>
#include <memory>

#include "orx/base/orx_string.h"
#include "orx/service/orx_service_handler.h"
#include "orx/service/orx_timer.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_export.h"

class CMediaSourceDemuxer;
class CRtspsrcService;

// Shared by both handlers: socket, server address, connect and register.
class RTSPSRC_API CRtspUdpSocketHandler : public CServiceHandler {
public:
    CRtspUdpSocketHandler(CRtspsrcService *service, int socket) : m_nSocket(socket), m_pService(service) {}

    int handle_output() override { return 0; }
    int handle_exception() override { return 0; }
    int handle_close() override { return 0; }
    int get_handle() const override { return m_nSocket; }

    // Connects to the server's port and registers for reading: 0, or -1 (left unregistered).
    int Open(unsigned short serverPort);
    // Unregisters and closes the socket.
    void Close();
    bool IsConnected() const { return m_bConnected; }

    COrxString m_strServerIp;
    unsigned short m_nServerPort = 0;

protected:
    ~CRtspUdpSocketHandler() override;
    void Destroy() override { delete this; }

    bool m_bConnected = false;
    int m_nSocket;
    CRtspsrcService *m_pService;
};

class RTSPSRC_API CRtpMediaHandler : public CRtspUdpSocketHandler {
public:
    enum { RECV_BYTES = 1048576 };

    CRtpMediaHandler(CRtspsrcService *service, int socket);
    int handle_input() override;
    int Open() { return CRtspUdpSocketHandler::Open(m_nServerPort); }

    void SetMediaSource(CMediaSourceDemuxer *source) { m_pSource = source; }

protected:
    ~CRtpMediaHandler() override;

private:
    std::unique_ptr<char[]> m_pBuffer;
    CMediaSourceDemuxer *m_pSource = nullptr;
};

class RTSPSRC_API CSourceRtcpMediaHandler : public CRtspUdpSocketHandler {
public:
    enum { RECV_BYTES = 1024, REPORT_BYTES = 60, REPORT_TICKS = 10 };

    CSourceRtcpMediaHandler(CRtspsrcService *service, uint32_t mediaSessionId, int socket);
    int handle_input() override;
    // Opens the socket and starts the reports.
    int Open();
    // Closes the socket and stops the reports.
    void Stop();
    // One report now (the timer's work).
    void SendReport();
    // Where the track's sender reports go (null: nowhere).
    void SetMediaSource(CMediaSourceDemuxer *source, bool video)
    {
        m_pSource = source;
        m_bVideo = video;
    }

    uint32_t m_nSsrc = 0;  // the server's SSRC of the track (host order)

protected:
    ~CSourceRtcpMediaHandler() override;

private:
    class ReportTimer : public COrxServiceTimerHandler {
    public:
        explicit ReportTimer(CSourceRtcpMediaHandler *owner) : m_pOwner(owner) {}
        int OnTimeOut() override
        {
            m_pOwner->SendReport();
            return 0;
        }

    private:
        CSourceRtcpMediaHandler *m_pOwner;
    };

    uint32_t m_nMediaSessionId;
    ReportTimer m_timer;
    CMediaSourceDemuxer *m_pSource = nullptr;
    bool m_bVideo = false;
};

#endif
