// What the crypto-module service tests share: a probe task that collects the replies (or,
// bound elsewhere, what the service sends to the gateway or the LAN client), and the replies
// read back as one line each.
#ifndef TESTS_QVF_PLUGIN_CRYPTOSVC_CRYPTOSVC_TEST_SUPPORT_H_
#define TESTS_QVF_PLUGIN_CRYPTOSVC_CRYPTOSVC_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/cryptosvc/cryptosvc.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_hex.h"

namespace cmtest {

using orx_test::ProbeHooks;

// Replies land here: (type, body hex) in arrival order.
class ReplySink {
public:
    // Registers a probe task under (type, id), the same pair Addr() returns, so whatever is sent
    // to that address ends up in got. The hook is set before the task is built and registered, so
    // no message can arrive before there is something to record it. The hook captures this, so the
    // sink must stay where it was constructed.
    ReplySink(short type = kType, short id = kId) : m_nType(type), m_nId(id)
    {
        orx_test::TestNode();
        hooks.onMsg = [this](COrxMsg *m) {
            std::lock_guard<std::mutex> g(lock);
            got.push_back({m->GetMsgType(), orxtest::MsgBodyHex(m)});
            return 0;
        };
        // The task is given the address of hooks, so that member has to live until EndTask in the
        // destructor.
        task = new orx_test::CProbeMqTask(&hooks);
        task->SetTaskType(type);
        EXPECT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(task, type, id, true));
    }
    ~ReplySink()
    {
        // Unregisters before ending the task. Both steps run in the destructor body, while hooks,
        // lock and got still exist for a message that is being handled.
        CDispatcherCenter::LazyInstance()->UnRegistOrxTask(m_nType, m_nId, false);
        orx_test::EndTask(task, hooks);
    }
    COrxMsgAddr Addr() const { return COrxMsgAddr(1831, 1, m_nType, m_nId); }
    // Returns a copy of got, which may hold fewer than n entries if the wait gave up, or more if
    // others arrived meanwhile. Callers have to check the size before indexing.
    std::vector<std::pair<int, std::string>> Wait(size_t n)
    {
        orx_test::WaitFor([&] {
            std::lock_guard<std::mutex> g(lock);
            return got.size() >= n;
        });
        std::lock_guard<std::mutex> g(lock);
        return got;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(lock);
        return got.size();
    }

    // Defaults for a sink that collects replies; a test that stands in for another receiver passes
    // its own type and id.
    enum { kType = 15257, kId = 91 };
    short m_nType, m_nId;
    ProbeHooks hooks;
    orx_test::CProbeMqTask *task;
    std::mutex lock;
    std::vector<std::pair<int, std::string>> got;
};

// One reply as a line of text.
inline std::string ReplyLine(int type, const std::string &body)
{
    const char *p = body.data();
    const uint32_t n = static_cast<uint32_t>(body.size());
    switch (type) {
    case CCmMsgInitRsp::kMsgType:
    case CCmMsgExitRsp::kMsgType: {
        // Init and exit replies are both decoded through this one struct, and only the leading
        // word tells them apart in the line.
        CCmMsgInitRsp r;
        QVF_MSG::DecodeBinary(r, p, n);
        return std::string(type == CCmMsgInitRsp::kMsgType ? "init " : "exit ") + std::to_string(r.m_nResultCode) +
               " " + std::to_string(r.m_nDevType) + " " + r.m_strUserId.c_str() + " " +
               r.m_strResultDescribe.c_str();
    }
    case CCmMsgCtrlRsp::kMsgType: {
        CCmMsgCtrlRsp r;
        QVF_MSG::DecodeBinary(r, p, n);
        return "ctrl " + std::to_string(r.m_nCtrlId) + " " + std::to_string(r.m_nResultCode) + " " +
               r.m_strResultDescribe.c_str() + " [" + r.m_strParam.c_str() + "]";
    }
    case CCmChangePwdRsp::kMsgType: {
        CCmChangePwdRsp r;
        QVF_MSG::DecodeBinary(r, p, n);
        return "pwd " + std::to_string(r.m_nResultCode);
    }
    case CCmMsgStartSessionRsp::kMsgType: {
        CCmMsgStartSessionRsp r;
        QVF_MSG::DecodeBinary(r, p, n);
        return "start session " + std::to_string(r.m_nCallId) + " " + std::to_string(r.m_nResultCode);
    }
    case CCmMsgStopSessionRsp::kMsgType: {
        CCmMsgStopSessionRsp r;
        QVF_MSG::DecodeBinary(r, p, n);
        return "stop session " + std::to_string(r.m_nCallId) + " " + std::to_string(r.m_nResultCode) + " " +
               r.m_strResultDescribe.c_str();
    }
    case CCmMsgProcessIMRsp::kMsgType: {
        CCmMsgProcessIMRsp r;
        QVF_MSG::DecodeBinary(r, p, n);
        // The session id is printed as unsigned 32-bit, so one with all bits set reads 4294967295,
        // not -1. The data is copied by length, which keeps zero bytes inside it, while the fields
        // printed through c_str() end at the first one.
        return "im " + std::to_string(r.m_nCmProcCmd) + " " + std::to_string(static_cast<uint32_t>(r.m_nCmSessionId)) +
               " " + std::to_string(r.m_nSeqNo) + " " + std::to_string(r.m_nDataType) + " [" +
               std::string(r.m_strData.c_str(), r.m_strData.length()) + "] " + std::to_string(r.m_nResultCode) +
               " " + r.m_strResultDescribe.c_str();
    }
    case QVF_GW::CCmErrorReportMsg::kMsgType: {
        QVF_GW::CCmErrorReportMsg r;
        QVF_MSG::DecodeBinary(r, p, n);
        return "report " + std::to_string(r.nSession) + " " + std::to_string(r.nResult) + " " + r.strDescribe.c_str();
    }
    case CCmKeyExpiredNotfy::kMsgType:
        return "key expired";
    default:
        // An unexpected type still gives a line, so it shows up in a test's comparison instead of
        // vanishing.
        return "type " + std::to_string(type);
    }
}

// Every reply so far as (type, body bytes), then forgets them. A marker sent last shows that
// nothing else is on its way; {-1, ""} alone when it never came.
inline std::vector<std::pair<int, std::string>> TakeRawReplies(CCryptosvc &svc, ReplySink &sink)
{
    // The marker is an error report carrying 0xFFFF, which arrives as a body starting with the hex
    // digits 0000FFFF. This relies on messages arriving in the order they were sent.
    svc.SendNotifyMessageA(sink.Addr(), CM_REPLY_ERROR_REPORT, 0, "", 0xFFFF, "");
    const bool marked = orx_test::WaitFor([&] {
        std::lock_guard<std::mutex> g(sink.lock);
        // Only the newest entry is compared, so a test must not provoke a report of its own that
        // starts with the same value.
        return !sink.got.empty() && sink.got.back().first == 45446 &&
               sink.got.back().second.rfind("0000FFFF", 0) == 0;
    });
    if (!marked)
        return {{-1, ""}};
    std::vector<std::pair<int, std::string>> out;
    std::lock_guard<std::mutex> g(sink.lock);
    // Drops the marker, so callers see only the replies before it. The lock is held until got is
    // cleared, so a reply arriving during the copy is kept for the next call.
    sink.got.pop_back();
    for (const auto &r : sink.got)
        out.push_back({r.first, orxtest::FromHex(r.second)});
    sink.got.clear();
    return out;
}

// Every reply so far, one line each, then forgets them.
inline std::vector<std::string> TakeReplies(CCryptosvc &svc, ReplySink &sink)
{
    std::vector<std::string> out;
    for (const auto &r : TakeRawReplies(svc, sink)) {
        // A missing marker replaces the whole result with "timeout", so an empty list really means
        // that nothing was sent.
        if (r.first == -1)
            return {"timeout"};
        out.push_back(ReplyLine(r.first, r.second));
    }
    return out;
}

}  // namespace cmtest

#endif
