// An RTSP source service on a reactor container of its own, as the play-chain manager sets it
// up (task type 15274, the chain's six addresses), with probe tasks in the places of the
// chain's services: video decoder 15266, audio decoder 15267, video renderer 15268, audio
// renderer 15269, chain manager 15264 and the crypto module 15289. The probes keep every
// message they get and give back every frame, packet and block that rides on one, so the
// leak sanitizer sees each freed once. Answers (init, decrypt) are sent by the test.
#ifndef TESTS_QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSPSRC_HARNESS_H_
#define TESTS_QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSPSRC_HARNESS_H_

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/service/test_container.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_service.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_crypto.h"

namespace srctest {

using namespace orx_test;

// A decrypt request (45439) of this source, read through the catalogue's record; -1 when it
// does not decode.
inline int ReadDecryptReq(const std::string &body, CCmMsgDecryptReq &req)
{
    return qvftest::ReadCryptoReq(body.data(), body.size(), req) ? 0 : -1;
}

struct Received {
    short to;   // task type of the probe
    int type;
    std::string body;
    COrxMsgAddr from;
};

class SrcHarness {
public:
    enum { kMarker = 31997, kHold = 31996 };
    static constexpr short kProbeTypes[6] = {RTSPSRC_VDECODE_TASK_TYPE, RTSPSRC_ADECODE_TASK_TYPE,
                                             RTSPSRC_VRENDER_TASK_TYPE, RTSPSRC_ARENDER_TASK_TYPE,
                                             RTSPSRC_CHAIN_TASK_TYPE,   RTSPSRC_CRYPTO_TASK_TYPE};

    SrcHarness()
    {
        static std::atomic<short> ids{1};
        m_id = ids++;
        TestNode();
        ManualDriver();
        for (int i = 0; i < 6; ++i) {
            const short type = kProbeTypes[i];
            // The crypto module is one per node (task id 1); here each harness has its own.
            const short id = m_id;
            std::atomic<bool> ready{false};
            m_hooks[i].onInit = [&ready] {
                ready = true;
                return 0;
            };
            m_hooks[i].onMsg = [this, type](COrxMsg *msg) { return OnProbe(type, msg); };
            m_probes[i] = new CProbeMqTask(&m_hooks[i]);
            CDispatcherCenter::LazyInstance()->RegistOrxTask(m_probes[i], type, id, true);
            WaitFor([&] { return ready.load(); });
            m_hooks[i].onInit = nullptr;
        }
        m_container = new CTestContainer<COrxReactorThreadTask>;
        CDispatcherCenter::LazyInstance()->RegistOrxTask(m_container, 234, m_id, true);
        svc = new CRtspsrcService;
        svc->SetTaskType(RTSPSRC_TASK_TYPE);
        svc->SetTaskID(m_id);
        svc->SetChainAddresses(static_cast<uint16_t>(m_id));
        svc->m_chainAddr.SetTaskID(m_id);  // one chain manager probe per harness
        svc->m_requesterAddr = svc->m_chainAddr;
        // Scripted peers send little or no media: no rate-watch restarts unless a test asks.
        svc->SetReconnectSeconds(1 << 20);
        CHandOverFactory factory(svc);
        int rc = -1;
        RunOn(m_container, [&] { rc = m_container->Host(&factory); });
        hosted = rc == 0;
        RunOn(m_container, [&] { svc->SetCryptoAddr(Addr(RTSPSRC_CRYPTO_TASK_TYPE)); });
    }
    ~SrcHarness()
    {
        Release();
        Exit();
        m_container->SyncExit();
        for (int i = 0; i < 6; ++i)
            EndTask(m_probes[i], m_hooks[i]);
    }

    void Exit()
    {
        if (!svc)
            return;
        RunOn(m_container, [&] {
            svc->OnExit();
            delete svc;
        });
        svc = nullptr;
        Flush();
    }

    COrxMsgAddr Addr(short type) const
    {
        const COrxMsgAddr self;
        return COrxMsgAddr(self.GetNodeType(), self.GetNodeID(), type, m_id);
    }

    template <class T>
    int Send(const T &rec, short fromType = RTSPSRC_CHAIN_TASK_TYPE)
    {
        std::string body(QVF_MSG::BinarySize(rec), '\0');
        QVF_MSG::EncodeBinary(rec, &body[0]);
        return SendRaw(T::kMsgType, body, Addr(fromType));
    }
    int SendRaw(int type, const std::string &body, const COrxMsgAddr &from)
    {
        COrxMsg *msg = ORX::NewOrxMsg(static_cast<unsigned>(body.size()));
        msg->SetMsgType(type);
        msg->GetSrcMsgAddr() = from;
        std::memcpy(msg->GetMessageBodyPtr(), body.data(), body.size());
        int rc = DeliverOn(m_container, svc, msg);
        ORX::FreeOrxMsg(msg);
        return rc;
    }
    std::vector<int> QueryTypes()
    { return QueryServiceTypes(m_container, svc); }

    // Answers the init requests of the four chain services (result code each).
    void AnswerInits(const std::vector<int> &codes = {0, 0, 0, 0})
    {
        const short order[4] = {RTSPSRC_VDECODE_TASK_TYPE, RTSPSRC_VRENDER_TASK_TYPE, RTSPSRC_ADECODE_TASK_TYPE,
                                RTSPSRC_ARENDER_TASK_TYPE};
        const auto inits = Records<CInitMediaReq>();
        for (size_t i = 0; i < codes.size() && i < 4 && !inits.empty(); ++i) {
            CInitMediaRsp rsp;
            rsp.m_nServiceSessionID = inits.back().m_nServiceSessionID;
            rsp.m_nMediaSessionID = inits.back().m_nMediaSessionID;
            rsp.m_nResult = codes[i];
            Send(rsp, order[i]);
        }
    }

    // Answers every decrypt request so far as an identity crypto module would.
    size_t AnswerDecrypts()
    {
        size_t n = 0;
        const auto all = Messages(CCmMsgDecryptReq::kMsgType);
        for (size_t i = m_nAnswered; i < all.size(); ++i) {
            const Received &r = all[i];
            CCmMsgDecryptReq req;
            if (ReadDecryptReq(r.body, req) != 0)
                continue;
            const CCmMsgDecryptRsp rsp = qvftest::IdentityCryptoAnswer<CCmMsgDecryptRsp>(req);
            std::string body(QVF_MSG::BinarySize(rsp), '\0');
            QVF_MSG::EncodeBinary(rsp, &body[0]);
            SendRaw(CCmMsgDecryptRsp::kMsgType, body, Addr(RTSPSRC_CRYPTO_TASK_TYPE));
            ++n;
        }
        m_nAnswered = all.size();
        return n;
    }

    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            ManualDriver()->Tick();
            RunOn(m_container, [] {});
        }
    }
    void OnThread(std::function<void()> fn) { RunOn(m_container, std::move(fn)); }

    // Makes the probe of type busy: it stays in one handler until Release, and a marker waits
    // in its queue behind that, as queued work of a chain service.
    void Hold(short type)
    {
        for (int i = 0; i < 6; ++i) {
            if (kProbeTypes[i] != type)
                continue;
            {
                std::lock_guard<std::mutex> g(m_holdMutex);
                m_bHolding = true;
            }
            for (int kind : {static_cast<int>(kHold), static_cast<int>(kMarker)}) {
                COrxMsg *msg = ORX::NewOrxMsg(0);
                msg->SetMsgType(kind);
                if (m_probes[i]->PostOrxMessage(msg, true) != 0)
                    ORX::FreeOrxMsg(msg);
                if (kind == kHold) {
                    // The marker comes once the probe is inside the handler: it waits in the
                    // queue, not in the batch the probe already took.
                    std::unique_lock<std::mutex> g(m_holdMutex);
                    m_holdChanged.wait(g, [&] { return m_bHeld; });
                }
            }
        }
    }
    void Release()
    {
        std::lock_guard<std::mutex> g(m_holdMutex);
        m_bHolding = false;
        m_holdChanged.notify_all();
    }
    // The types a probe handled, in order, markers included.
    std::vector<int> Order(short to)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<int> out;
        for (const Received &r : m_received)
            if (r.to == to)
                out.push_back(r.type);
        return out;
    }

    // Waits until everything the service sent so far has reached every probe.
    void Flush()
    {
        RunOn(m_container, [] {});
        for (int i = 0; i < 6; ++i) {
            const size_t before = Markers(kProbeTypes[i]);
            COrxMsg *msg = ORX::NewOrxMsg(0);
            msg->SetMsgType(kMarker);
            if (m_probes[i]->PostOrxMessage(msg, true) != 0)
                ORX::FreeOrxMsg(msg);
            WaitFor([&] { return Markers(kProbeTypes[i]) > before; });
        }
    }

    std::vector<Received> Messages(int type = 0, short to = 0)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<Received> out;
        for (const Received &r : m_received)
            if ((type == 0 || r.type == type) && (to == 0 || r.to == to) && r.type != kMarker)
                out.push_back(r);
        return out;
    }
    template <class T>
    std::vector<T> Records(short to = 0)
    {
        std::vector<T> out;
        for (const Received &r : Messages(T::kMsgType, to)) {
            T rec;
            if (QVF_MSG::DecodeBinary(rec, r.body.data(), static_cast<uint32_t>(r.body.size())) == 0)
                out.push_back(rec);
        }
        return out;
    }
    template <class T>
    bool WaitRecords(size_t n, int ms = 15000)
    {
        return WaitFor([&] { return Records<T>().size() >= n; }, ms);
    }
    // Video frame heads seen by the video decoder (copied before the frame went back).
    std::vector<CRawVideoFrameHead> VideoHeads()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_heads;
    }
    std::vector<std::string> Payloads()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_payloads;
    }

    std::vector<std::string> Pictures()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_pictures;
    }

    CRtspsrcService *svc = nullptr;
    bool hosted = false;
    short Id() const { return m_id; }

private:
    size_t Markers(short to)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        size_t n = 0;
        for (const Received &r : m_received)
            n += r.type == kMarker && r.to == to;
        return n;
    }

    // Keeps the message and gives back what rides on it.
    int OnProbe(short type, COrxMsg *msg)
    {
        if (msg->GetMsgType() == kHold) {
            std::unique_lock<std::mutex> g(m_holdMutex);
            m_bHeld = true;
            m_holdChanged.notify_all();
            m_holdChanged.wait(g, [&] { return !m_bHolding; });
            m_bHeld = false;
            return 0;
        }
        Received rec{type, msg->GetMsgType(), std::string(msg->GetMessageBodyPtr(), msg->GetBodyLen()),
                     msg->GetSrcMsgAddr()};
        const char *body = msg->GetMessageBodyPtr();
        std::lock_guard<std::mutex> g(m_mutex);
        switch (msg->GetMsgType()) {
        case CRawVideoFrameMsg::kMsgType: {
            CRawVideoFrameMsg m;
            if (QVF_MSG::DecodeBinary(m, body, msg->GetBodyLen()) == 0 && m.m_pFrame.m_ptr) {
                CRawVideoFrameHead head = *CRawVideoFrameHead::Of(m.m_pFrame.m_ptr);
                m_heads.push_back(head);
                m_payloads.emplace_back(reinterpret_cast<char *>(CRawVideoFrameHead::Payload(m.m_pFrame.m_ptr)),
                                        head.nSize);
                ReleaseRawVideoFrame(m.m_pFrame.m_ptr);
            }
            break;
        }
        case CRawAudioFrameMsg::kMsgType: {
            CRawAudioFrameMsg m;
            if (QVF_MSG::DecodeBinary(m, body, msg->GetBodyLen()) == 0 && m.m_pFrame.m_ptr)
                static_cast<CAudioFrame *>(m.m_pFrame.m_ptr)->Release();
            break;
        }
        case CDecodedVideoFrameMsg::kMsgType: {
            CDecodedVideoFrameMsg m;
            if (QVF_MSG::DecodeBinary(m, body, msg->GetBodyLen()) == 0 && m.m_pFrame.m_ptr) {
                auto *f = static_cast<CVideoFrame *>(m.m_pFrame.m_ptr);
                char text[64];
                std::snprintf(text, sizeof text, "%ux%u type %d len %u", f->m_nWidth, f->m_nHeight, f->m_nType,
                              f->m_nDataLen);
                m_payloads.push_back(text);
                m_pictures.emplace_back(reinterpret_cast<const char *>(f->m_pData), f->m_nDataLen);
                f->Release();
            }
            break;
        }
        case CRawRtpAudioDataMsg::kMsgType: {
            CRawRtpAudioDataMsg m;
            if (QVF_MSG::DecodeBinary(m, body, msg->GetBodyLen()) == 0 && m.m_pPacket.m_ptr)
                RcRelease(m.m_pPacket.m_ptr);
            break;
        }
        default:
            break;
        }
        m_received.push_back(std::move(rec));
        return 0;
    }

    short m_id;
    ProbeHooks m_hooks[6];
    CProbeMqTask *m_probes[6] = {};
    CTestContainer<COrxReactorThreadTask> *m_container = nullptr;
    std::mutex m_mutex;
    std::vector<Received> m_received;
    std::vector<CRawVideoFrameHead> m_heads;
    std::vector<std::string> m_payloads;
    std::vector<std::string> m_pictures;  // bytes of the pictures sent to the video renderer
    size_t m_nAnswered = 0;
    std::mutex m_holdMutex;
    std::condition_variable m_holdChanged;
    bool m_bHolding = false;  // a probe is to stay in its kHold handler
    bool m_bHeld = false;     // a probe is in it
};

inline CStartPlayReq StartReq(const std::string &url, int32_t playType = QVF_PLAY_RTSP_REALPLAY_URL,
                              int32_t sessionId = 7, int32_t transport = 1)
{
    CStartPlayReq req;
    req.m_nServiceSessionID = sessionId;
    req.m_nPlayType = playType;
    req.m_nTsType = transport;
    req.m_strUrl = url.c_str();
    req.m_fSpeed = 1.0f;
    return req;
}

} // namespace srctest

#endif
