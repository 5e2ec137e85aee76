// A capture chain's record path without threads: the publisher (15272, chain) and the
// recorder (15273, chain) driven on the test's thread, with a fake chain manager (15258, chain)
// and a fake record video encoder (15260, chain) that receive their answers. The publisher's
// packets reach the recorder through the dispatcher (a fake task at the recorder's address
// that Pump empties into the recorder).
#ifndef TESTS_QVF_PLUGIN_AVRECORD_RECORD_CHAIN_H_
#define TESTS_QVF_PLUGIN_AVRECORD_RECORD_CHAIN_H_

#include <cstring>
#include <string>
#include <vector>

#include "qvf/message/qvf_capture_msg.h"
#include "qvf/plugin/avrecord/avrecord.h"
#include "qvf/plugin/streampub/base_publisher.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"
#include "support/qvf_test_clip.h"

namespace avrtest {

const short kChainType = 15258;
const short kEncoderType = 15260;

class RecordChain {
public:
    explicit RecordChain(short chain = 5)
        : chainId(chain), manager(kChainType, chain), encoder(kEncoderType, chain),
          inbox(CAvrecord::TASK_TYPE, chain)
    {
        orx_test::TestNode();
        pub = new CPublisher;
        pub->SetTaskType(CPublisher::TASK_TYPE);
        pub->SetTaskID(chain);
        pub->SetPublishFlags(CPublisher::PUBLISH_TO_RECORDER);
        rec = new CAvrecord;
        rec->SetTaskType(CAvrecord::TASK_TYPE);
        rec->SetTaskID(chain);
    }
    ~RecordChain()
    {
        delete pub;
        delete rec;  // finishes what is still open
    }

    template <class T>
    int ToRecorder(const T &msgRec)
    {
        COrxMsg *msg = qvftest::ChainRecordMsg(msgRec, kChainType, chainId, CAvrecord::TASK_TYPE, chainId);
        const int rc = rec->OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
        return rc;
    }
    template <class T>
    int ToPublisher(const T &msgRec)
    {
        COrxMsg *msg = qvftest::ChainRecordMsg(msgRec, kChainType, chainId, CPublisher::TASK_TYPE, chainId);
        const int rc = pub->OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
        return rc;
    }

    static CSetMediaCodecInfoReq Settings(const qvftest::ClipSpec &spec, const std::string &path)
    {
        CSetMediaCodecInfoReq req;
        req.m_stSettings.m_nFrameRate = 25;
        req.m_stSettings.m_nWidth = spec.width;
        req.m_stSettings.m_nHeight = spec.height;
        req.m_stSettings.m_nAudioCodec = spec.audioType;
        req.m_stSettings.m_nAudioParam1 = 16;
        req.m_stSettings.m_nAudioParam2 = 1;
        req.m_stSettings.m_nSampleRate = spec.sampleRate;
        req.m_stLayer.m_nBitRate = 600000;
        req.m_stLayer.m_nLayerParam5 = spec.hevc ? 10 : 1;
        req.m_stLayer.m_nClockRate = 90000;
        req.m_strExtraText = path.c_str();
        req.m_strUUID = "rec-session";
        return req;
    }
    // Codec settings to both services (the recorder's copy carries the encoder's address);
    // the answers stay with the manager.
    void Configure(const qvftest::ClipSpec &spec, const std::string &path)
    {
        CSetMediaCodecInfoReq req = Settings(spec, "");
        ToPublisher(req);
        req = Settings(spec, path);
        req.m_addrMsg = encoder.Addr();
        ToRecorder(req);
    }

    // One frame into the publisher, then its packets into the recorder.
    void Feed(const qvftest::ClipFrame &f)
    {
        CAsyncCtrlMsg msg(f.video ? CPublisher::MSG_ENCODED_VIDEO : CPublisher::MSG_ENCODED_AUDIO,
                          qvftest::EncodedBlock(f));
        pub->OnCtrlMsg(&msg);
        Pump();
    }
    void Feed(const std::vector<qvftest::ClipFrame> &frames)
    {
        for (const auto &f : frames)
            Feed(f);
    }
    // Delivers what reached the recorder's address; keeps the records (kind, length, packet)
    // when asked.
    void Pump()
    {
        std::vector<COrxMsg *> msgs;
        {
            std::lock_guard<std::mutex> g(inbox.task.mutex);
            msgs.swap(inbox.task.msgs);
        }
        for (COrxMsg *m : msgs) {
            ++packets;
            if (keepRecords) {
                CQvfRtpPacket p;
                if (QVF_MSG::DecodeOrxMsgBody(m, p) == 0) {
                    const uint32_t head[2] = {p.m_nPacketType, p.m_nLength};
                    records.append(reinterpret_cast<const char *>(head), sizeof head);  // little-endian host
                    records.append(reinterpret_cast<const char *>(p.m_pData), p.m_nLength);
                }
            }
            rec->OnOrxServiceMessage(m);
            ORX::FreeOrxMsg(m);
        }
    }
    void Stop()
    {
        CLocalRecordControlReq stop;
        stop.m_nType = 0;
        ToRecorder(stop);
    }

    short chainId;
    qvftest::CChainPeer manager, encoder, inbox;
    CPublisher *pub = nullptr;
    CAvrecord *rec = nullptr;
    bool keepRecords = false;
    std::string records;
    size_t packets = 0;
};

} // namespace avrtest

#endif
