// Test doubles around the local file play service and its readers: a callback that collects
// what a reader hands over, a scripted reader, the service driven on the test's own thread
// (the test delivers messages, hands out 4 ms ticks and one-second ticks and moves the common
// clock), and the fake chain around it.
#ifndef TESTS_SUPPORT_QVF_TEST_FILEPLAY_H_
#define TESTS_SUPPORT_QVF_TEST_FILEPLAY_H_

#include <ace/OS_NS_stdlib.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/fileplay/fileplay.h"
#include "qvf/plugin/fileplay/media_product/media_product.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"

namespace fileplaytest {

// One item as a reader handed it over, payload copied out.
struct Item {
    uint32_t type = 0;
    uint32_t ts = 0;
    std::string payload;
};

// Keeps copies of the items a reader hands over and frees the items at once.
class CCollector : public IProductCallback {
public:
    explicit CCollector(uint32_t videoHeadRoom = 40, uint32_t audioHeadRoom = 64)
        : m_nVideoHeadRoom(videoHeadRoom), m_nAudioHeadRoom(audioHeadRoom)
    {
    }
    void AddMapMediaItem(CMediaItem *item) override
    {
        Item it;
        it.type = item->m_nType;
        it.ts = item->m_nTimeStamp;
        const uint32_t room = item->IsVideo() ? m_nVideoHeadRoom : m_nAudioHeadRoom;
        it.payload.assign(item->m_pData + room, item->m_nLength);
        items.push_back(it);
        ReleaseMediaItem(item);
    }
    std::vector<Item> items;

private:
    uint32_t m_nVideoHeadRoom;
    uint32_t m_nAudioHeadRoom;
};

// Items of one side: video (true) or audio.
inline size_t CountItems(const CCollector &sink, bool video)
{
    size_t n = 0;
    for (const Item &item : sink.items)
        n += (item.type != 0) == video;
    return n;
}

// Reads until the reader answers 0; the reads that answered 1.
inline int ReadToEnd(IProduct &product)
{
    int reads = 0;
    while (reads < 100000 && product.Read() == 1)
        ++reads;
    return reads;
}

// A reader of type Reader over a path, opened with a collector as its owner.
template <class Reader> struct CCollectedReader {
    CCollectedReader(const std::string &path, uint32_t videoHeadRoom, uint32_t audioHeadRoom)
        : sink(videoHeadRoom, audioHeadRoom), product(path.c_str())
    {
        product.SetCallback(&sink);
        product.SetHeadRoom(videoHeadRoom, audioHeadRoom);
        product.Open(info);
    }
    CCollector sink;
    CProductMediaInfo info;
    Reader product;
};

// What a scripted reader hands over: per Read call, a list of items.
struct ScriptItem {
    uint32_t type;    // 0 audio, 1 I, 3 P
    uint32_t ts;      // in the script's media clocks
    uint32_t length;  // payload bytes (filled with the low byte of ts)
};

struct ReaderScript {
    CProductMediaInfo info;          // what Open reports
    uint32_t duration = 0;
    std::deque<std::vector<ScriptItem>> reads;  // an empty read or none left: nothing handed over
    // Record.
    int opens = 0, closes = 0, reads_done = 0, deleted = 0;
    std::vector<uint32_t> seeks;
};

class CScriptedReader : public IProduct {
public:
    CScriptedReader(const COrxString &name, ReaderScript *s) : IProduct(name), m_s(s) {}
    ~CScriptedReader() override { ++m_s->deleted; }
    void Open(CProductMediaInfo &info) override
    {
        ++m_s->opens;
        info = m_s->info;
    }
    int Read() override
    {
        ++m_s->reads_done;
        if (m_s->reads.empty())
            return 0;
        std::vector<ScriptItem> batch = m_s->reads.front();
        m_s->reads.pop_front();
        for (const ScriptItem &si : batch) {
            auto *item = new CMediaItem;
            item->m_nType = si.type;
            item->m_nLength = si.length;
            item->m_nTimeStamp = si.ts;
            if (si.type != 0) {
                item->m_pData = static_cast<char *>(ACE_OS::malloc(m_nVideoHeadRoom + si.length));
                std::memset(item->m_pData + m_nVideoHeadRoom, static_cast<int>(si.ts & 0xff), si.length);
            } else {
                item->m_pData = static_cast<char *>(RcAllocWithContext(nullptr, m_nAudioHeadRoom + (si.length + 63) / 64 * 64));
                std::memset(item->m_pData + m_nAudioHeadRoom, static_cast<int>(si.ts & 0xff), si.length);
            }
            if (m_pCallback)
                m_pCallback->AddMapMediaItem(item);
            else
                ReleaseMediaItem(item);
        }
        return 1;
    }
    void Seek(uint32_t seconds) override { m_s->seeks.push_back(seconds); }
    void Close() override { ++m_s->closes; }
    uint32_t GetDuration() override { return m_s->duration; }

private:
    ReaderScript *m_s;
};

// The service without a thread: the test is its thread.
class CDrivenFileplay : public CFileplay {
public:
    ReaderScript *script = nullptr;  // when set, every start gets a scripted reader
    int Deliver(COrxMsg *msg)
    {
        int rc = OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
        return rc;
    }
    // One one-second tick of the task's ordinary timers.
    void Second() { GetTimerManager().Expire(); }

protected:
    IProduct *NewReader(const COrxString &fileName) override
    {
        if (script)
            return new CScriptedReader(fileName, script);
        return CFileplay::NewReader(fileName);
    }
};

// A chain around one driven service: decoders, renderers and the manager (15264, 1) as fake
// tasks, and a manual common clock.
class FileplayChain {
public:
    explicit FileplayChain(short chain = 7)
        : chainId(chain), vdec(FILEPLAY_VDECODE_TASK_TYPE, chain), adec(FILEPLAY_ADECODE_TASK_TYPE, chain),
          vrender(FILEPLAY_VRENDER_TASK_TYPE, chain), arender(FILEPLAY_ARENDER_TASK_TYPE, chain),
          manager(FILEPLAY_CHAIN_TASK_TYPE, 1), clock(0)
    {
        orx_test::TestNode();
        clock.SetTickMs(5000000);
        previousClock = TuSetClockSource(&clock);
        svc = new CDrivenFileplay;
        svc->SetTaskType(FILEPLAY_TASK_TYPE);
        svc->SetTaskID(chain);
        svc->SetChainAddresses(static_cast<uint16_t>(chain));
    }
    ~FileplayChain()
    {
        delete svc;
        FreeFrames();
        TuSetClockSource(previousClock);
    }

    COrxMsgAddr AddrOf(const qvftest::CChainPeer &peer) const
    {
        const COrxMsgAddr self;
        COrxMsgAddr a = peer.Addr();
        return COrxMsgAddr(self.GetNodeType(), self.GetNodeID(), a.GetTaskType(), a.GetTaskID());
    }
    template <class T>
    int SendFrom(const T &rec, const qvftest::CChainPeer &from)
    {
        const COrxMsgAddr a = from.Addr();
        COrxMsgAddr dest;
        dest.SetTaskType(FILEPLAY_TASK_TYPE);
        dest.SetTaskID(chainId);
        COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), T::kMsgType, a.GetTaskType(), a.GetTaskID(), dest);
        QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
        return svc->Deliver(msg);
    }
    int Start(const std::string &path, int startSeconds = 0)
    {
        CStartPlayReq req;
        req.m_nServiceSessionID = 900 + chainId;
        req.m_nPlayType = 4;
        req.m_strUrl = path.c_str();
        req.m_nOption1 = startSeconds;
        return SendFrom(req, manager);
    }
    int Answer(const qvftest::CChainPeer &from, int result = 0)
    {
        CInitMediaRsp rsp;
        rsp.m_nServiceSessionID = 900 + chainId;
        rsp.m_nResult = result;
        return SendFrom(rsp, from);
    }
    void AnswerAll()
    {
        for (qvftest::CChainPeer *p : {&vdec, &adec, &vrender, &arender})
            Answer(*p);
    }
    int Control(int type, int value)
    {
        CFileplayControlReq req;
        req.m_nServiceSessionID = 900 + chainId;
        req.m_nCtrlType = type;
        req.m_nCtrlValue = value;
        return SendFrom(req, manager);
    }
    // n pacing ticks, the clock moving ms before each.
    void Tick(int n = 1, uint32_t ms = 4)
    {
        for (int i = 0; i < n; ++i) {
            clock.AdvanceMs(ms);
            svc->MsecTimeOut();
        }
    }

    // The raw video frames that reached the video decoder (buffers freed; heads and payloads
    // copied out), in order.
    struct VideoFrame {
        CRawVideoFrameHead head;
        std::string payload;
    };
    std::vector<VideoFrame> TakeVideo(qvftest::CChainPeer *peer = nullptr)
    {
        std::vector<VideoFrame> out;
        for (auto &m : (peer ? peer : &vdec)->Take<CRawVideoFrameMsg>()) {
            VideoFrame f;
            std::memcpy(&f.head, m.m_pFrame.m_ptr, sizeof f.head);
            f.payload.assign(reinterpret_cast<const char *>(CRawVideoFrameHead::Payload(m.m_pFrame.m_ptr)), f.head.nSize);
            ReleaseRawVideoFrame(m.m_pFrame.m_ptr);
            out.push_back(f);
        }
        return out;
    }
    struct AudioFrame {
        uint64_t ts;
        uint32_t pts, rate;
        int32_t channels, bits, format, extension;
        std::string payload;
    };
    std::vector<AudioFrame> TakeAudio(qvftest::CChainPeer *peer = nullptr)
    {
        std::vector<AudioFrame> out;
        for (auto &m : (peer ? peer : &adec)->Take<CRawAudioFrameMsg>()) {
            auto *a = static_cast<CAudioFrame *>(m.m_pFrame.m_ptr);
            out.push_back(AudioFrame{a->m_ullTimeStamp, a->m_nPts, a->m_nClockRate, a->m_nChannels, a->m_nBitsPerSample,
                                     a->m_nFormat, a->m_nExtension,
                                     std::string(reinterpret_cast<const char *>(a->m_pData), a->m_nDataLen)});
            a->Release();
        }
        return out;
    }
    // The init requests one peer got; codec contexts riding in them are freed unless kept.
    std::vector<CInitMediaReq> TakeInit(qvftest::CChainPeer &peer, bool keepContexts = false)
    {
        std::vector<CInitMediaReq> out = peer.Take<CInitMediaReq>();
        if (!keepContexts)
            for (auto &r : out)
                if (r.m_pCodecContext.m_ptr) {
                    auto *ctx = static_cast<AVCodecContext *>(r.m_pCodecContext.m_ptr);
                    avcodec_free_context(&ctx);
                }
        return out;
    }
    void FreeFrames()
    {
        for (qvftest::CChainPeer *p : {&vdec, &adec}) {
            TakeVideo(p);
            TakeAudio(p);
        }
        TakeInit(vdec);
    }

    short chainId;
    qvftest::CChainPeer vdec, adec, vrender, arender, manager;
    CManualClockSource clock;
    ITuClockSource *previousClock = nullptr;
    CDrivenFileplay *svc = nullptr;
};

}  // namespace fileplaytest

#endif  // TESTS_SUPPORT_QVF_TEST_FILEPLAY_H_
