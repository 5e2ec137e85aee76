// Feeds the SDK facade's callback entry (OnMsgCallBack) a run of messages of the types it acts
// on, with server-made JSON, over a small table: URL-step sessions of every kind, a mobile
// terminal, encrypted plays waiting for their call id, and an encrypted capture. Each input is
// records of [type index][sequence number][16-bit length][text]; a selector byte decides whether
// the sender refuses. No crash and no leak, whatever the order and the text; the table stays
// consistent (an encryption session never outlives all its users at the end).
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/msg/orx_msg.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const long kTypes[] = {384,   419,   585,   4715,  45005, 45011, 45013, 45427, 45429, 45431, 45433, 45442,
                       54003, 54303, 54305, 54309, 54403, 54405, 54409, 54419, 55270, 55443, 55447};
const std::size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

class CFreeingSender : public IKvSdkSender {
public:
    short GetTaskType() const override { return 15257; }
    short GetTaskID() const override { return 1; }
    int SendOrxMessage(COrxMsg *msg, bool) override
    {
        if (refuse)
            return -1;
        ORX::FreeOrxMsg(msg);
        return 0;
    }
    bool refuse = false;
};

void Host(long, long, char *json, void *user)
{
    // The host may read every byte of the text it is given.
    *static_cast<std::size_t *>(user) += std::strlen(json);
}

void MakeTable(CKvPlayerSdk &sdk)
{
    CUserBaseInfo me;
    me.m_strUserID = "u1";
    me.m_strUserTokenID = "tok";
    sdk.SetUserBaseInfo(me);
    sdk.OnMsgCallBack(45431, -1, "{\"m_nCtrlId\":6,\"m_strResultDescribe\":\"\",\"m_nResultCode\":0,\"m_strParam\":\"\"}");
    // Sequence numbers 1..: mode 0 takes two, then one each.
    const struct {
        int id, mode, ts;
        const char *url;
    } sessions[] = {{1, 0, 1, "d-dev-ch-st"}, {2, 2, 1, ""}, {3, 6, 1, ""}, {4, 8, 1, ""}, {5, 9, 1, ""},
                    {6, 1, 1, "rtsp://127.0.0.1/a?qznsec=k1"}, {7, 3, 1, "rtsp://127.0.0.1/b?qznsec=k1"},
                    {8, 1, 2, "rtsp://127.0.0.1/m"}, {9, 1, 1, "rtsp://127.0.0.1/plain"}};
    for (const auto &s : sessions) {
        CPlayParams p;
        p.m_nSessionID = s.id;
        p.m_nPlayMode = s.mode;
        p.m_nTSType = s.ts;
        p.m_strUrl = s.url;
        p.m_nStreamKind = s.id % 3;
        sdk.StartPlayMedia(&p);
    }
    sdk.SetPlayProperty(5, 9, 1, 0);
    sdk.SetPlayProperty(3, -1, 1, 0);
    CCapParameters cap;
    cap.m_nSeqNo = 12;
    cap.m_nEncrypt = 1;
    sdk.StartCapture(cap);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    CFreeingSender sender;
    std::size_t seen = 0;
    {
        CKvPlayerSdk sdk(&sender);
        sdk.SetCBFunc(&Host, &seen);
        MakeTable(sdk);
        sender.refuse = (data[0] & 1) != 0;
        std::size_t at = 1;
        for (int n = 0; n < 32 && at + 4 <= size; ++n) {
            const long type = kTypes[data[at] % kTypeCount];
            const long seq = static_cast<int8_t>(data[at + 1]);
            std::size_t len = static_cast<std::size_t>(data[at + 2]) << 8 | data[at + 3];
            at += 4;
            if (len > size - at)
                len = size - at;
            const std::string text(reinterpret_cast<const char *>(data + at), len);
            at += len;
            sdk.OnMsgCallBack(type, seq, text.c_str());
            if (n % 4 == 3)
                sdk.StopPlayBySessionID(static_cast<int>(seq));
        }
        sender.refuse = false;
        sdk.Reset();
        if (!sdk.GetPlaySessionIds().empty() || !sdk.GetEncryptCallIds().empty())
            __builtin_trap();
    }
    return 0;
}
