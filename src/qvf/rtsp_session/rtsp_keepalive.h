// CRtspKeepaliveBook: the keep-alive records of an RTSP client, one per connection
// (CRtspKeepaliveSession of orx, whose timer calls the client's OnTimeOut). The book owns its
// records; the client's reactor thread is the only one that touches it. A record is opened on
// the OPTIONS answer, armed on each SETUP answer and sends keep-alives once PLAY is answered.
#ifndef QVF_RTSP_SESSION_RTSP_KEEPALIVE_H_
#define QVF_RTSP_SESSION_RTSP_KEEPALIVE_H_

#include <cstdint>
#include <cstring>
#include <map>

#include "orx/protocol/rtsp/orx_rtsp_msg.h"
#include "qvf/rtsp_session/rtsp_session.h"
#include "qvf/rtsp_session/rtsp_session_parse.h"

template <class Service>
class CRtspKeepaliveBook {
public:
    using Record = CRtspKeepaliveSession<Service>;
    using Map = std::map<uint32_t, Record *>;

    CRtspKeepaliveBook() = default;
    ~CRtspKeepaliveBook()
    {
        for (auto &kv : m_records)
            delete kv.second;
    }
    CRtspKeepaliveBook(const CRtspKeepaliveBook &) = delete;
    CRtspKeepaliveBook &operator=(const CRtspKeepaliveBook &) = delete;

    const Record *Find(uint32_t connId) const
    {
        auto it = m_records.find(connId);
        return it == m_records.end() ? nullptr : it->second;
    }
    typename Map::iterator begin() { return m_records.begin(); }
    typename Map::iterator end() { return m_records.end(); }

    // The record of the connection an OPTIONS answer came on, over the request's URL and keys:
    // GET_PARAMETER only when the server offers it and not SET_PARAMETER. A record the
    // connection has already is replaced (replace) or kept.
    void Open(Service &svc, const COrxString &publicMethods, const CRtspReq &req, uint32_t connId, bool replace)
    {
        auto old = m_records.find(connId);
        if (old != m_records.end() && !replace)
            return;
        const char *method = "SET_PARAMETER";
        if (!std::strstr(publicMethods.c_str(), "SET_PARAMETER") && std::strstr(publicMethods.c_str(), "GET_PARAMETER"))
            method = "GET_PARAMETER";
        auto *record = new Record(&svc);
        record->m_strMethod = method;
        record->m_strUrl = req.m_strUrl;
        record->m_nHandleId = req.m_nHandleId;
        record->m_nConnectionId = connId;
        record->m_replyAddr = req.m_replyAddr;
        if (old != m_records.end())
            Drop(svc, old->second);
        m_records[connId] = record;
    }

    // A SETUP answer's Session value: "timeout=N" (6 to 2^31 - 1) sets the interval to N - 5
    // seconds; the connection times out 5 seconds after it and its record's timer starts again
    // at it. The value keeps only the session id.
    void Arm(Service &svc, COrxString &session, uint32_t connId, int32_t &interval)
    {
        uint32_t timeout = 0;
        if (rtspsession::SessionTimeout(session.c_str(), timeout) && timeout > 5 && timeout < 0x7FFFFFFF)
            interval = static_cast<int32_t>(timeout - 5);
        svc.SetTimeOut(connId, interval + 5);
        auto ka = m_records.find(connId);
        if (ka != m_records.end()) {
            if (ka->second->IsValidTimerHandler())
                svc.CancelTimer(ka->second);
            svc.SetTimer(ka->second, static_cast<unsigned>(interval), true);
        }
        const unsigned semi = session.find(';');
        if (semi != COrxString::npos)
            session = session.substr(0, semi);
    }

    // PLAY answered on the connection: its record sends keep-alives in that session from now on.
    void Activate(uint32_t connId, const COrxString &session)
    {
        auto ka = m_records.find(connId);
        if (ka != m_records.end()) {
            ka->second->m_bActive = 1;
            ka->second->m_strSession = session;
        }
    }

    // The connection is gone: its record's timer stops and the record goes.
    void Close(Service &svc, uint32_t connId)
    {
        auto ka = m_records.find(connId);
        if (ka != m_records.end()) {
            Drop(svc, ka->second);
            m_records.erase(ka);
        }
    }

    void CloseAll(Service &svc)
    {
        for (auto &kv : m_records)
            Drop(svc, kv.second);
        m_records.clear();
    }

private:
    static void Drop(Service &svc, Record *record)
    {
        if (record->IsValidTimerHandler())
            svc.CancelTimer(record);
        delete record;
    }

    Map m_records;
};

#endif
