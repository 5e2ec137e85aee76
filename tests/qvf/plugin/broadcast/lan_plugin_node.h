// A node booted in this process, from a configuration database made with the sqlite3 tool, whose
// plug-in table loads lib/plugin/lancast.so, with test tasks in the places of the UI and the
// capture-chain manager (the server only lets viewers in while that task exists). Records go to the node's services from the UI's address, so the client's reports
// come back to the UI task; what reaches a test task is read back as records.
#ifndef TESTS_QVF_PLUGIN_BROADCAST_LAN_PLUGIN_NODE_H_
#define TESTS_QVF_PLUGIN_BROADCAST_LAN_PLUGIN_NODE_H_

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log_impl.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/message/qvf_msg_broadcast.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/broadcast/broadcast_server.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"

namespace lantest {

const short kUiType = 15990;
const short kNodeType = 1831;

class LanPlugInNode {
public:
    // pluginPath: the built module; extraSql: more rows for the configuration database.
    // standInCapture: false where a real capture chain takes the manager's place.
    LanPlugInNode(const std::string &pluginPath, const std::string &extraSql = "", bool standInCapture = true)
        : m_bStandIn(standInCapture)
    {
        const std::string sql =
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
            "INSERT INTO T_PLUGIN VALUES ('lancast', 1, 1831, 1, 1);\n" +
            extraSql;
        if (!boot_test::MakeConfigDb(m_root, sql) || !orxtest::MakeDirs(m_root / "lib/plugin") ||
            !Copy(pluginPath, m_root / "lib/plugin/lancast.so"))
            return;
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        // In place before the plug-in's services start: nothing they send early is lost.
        const std::pair<orx_test::CFakeTask *, short> tasks[] = {
            {&ui, kUiType},
            {&capture, short(QVF_CAPTURE_CHAIN_MANAGER_TYPE)}};
        for (const auto &t : tasks)
            if ((m_bStandIn || &t == tasks) && d->RegistOrxTask(t.first, t.second, 1, false) != 0)
                return;
        m_bTasks = true;
        // The run log starts at ERROR until the node reads its settings, after the plug-ins:
        // let the plug-in's FINE lines through.
        m_node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", m_root.Path()}, [] {
            if (COrxLogGate *gate = OrxLogGateGet())
                gate->SetGrade(ORX_LOG_RUN, LOG_GRADE_FINE);
        }));
    }
    ~LanPlugInNode()
    {
        m_node.reset();
        if (m_bTasks) {
            CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
            d->UnRegistOrxTask(kUiType, 1, false);
            if (m_bStandIn)
                d->UnRegistOrxTask(short(QVF_CAPTURE_CHAIN_MANAGER_TYPE), 1, false);
        }
    }
    LanPlugInNode(const LanPlugInNode &) = delete;
    LanPlugInNode &operator=(const LanPlugInNode &) = delete;

    // 0 once the node booted with the plug-in.
    int InitResult() const { return m_node ? m_node->InitResult() : -1; }
    const std::string &Root() const { return m_root.Path(); }

    // rec from the UI task to (this node, taskType, 1); 0 when the dispatcher took it.
    template <class R> int SendFromUi(short taskType, const R &rec)
    {
        COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), R::kMsgType, kUiType, 1,
                                             COrxMsgAddr(kNodeType, 1, taskType, 1));
        if (!msg)
            return -1;
        QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
        int16_t index = 0;
        if (CDispatcherCenter::LazyInstance()->RouteOrxMessage(msg, index, true) == 0)
            return 0;
        ORX::FreeOrxMsg(msg);
        return -1;
    }

    // The records of type R that task got from index from on.
    template <class R> static std::vector<R> Got(orx_test::CFakeTask &task, size_t from = 0)
    {
        std::vector<R> out;
        std::lock_guard<std::mutex> g(task.mutex);
        for (size_t i = from; i < task.msgs.size(); ++i) {
            R rec;
            if (task.msgs[i]->GetMsgType() == R::kMsgType && QVF_MSG::DecodeOrxMsgBody(task.msgs[i], rec) == 0)
                out.push_back(rec);
        }
        return out;
    }

    // Waits (at most ms) for a record of type R at task, from index from on, that pred accepts.
    template <class R, class Pred>
    static bool WaitRecord(orx_test::CFakeTask &task, Pred pred, size_t from = 0, int ms = 10000)
    {
        return orx_test::WaitFor(
            [&] {
                for (const R &r : Got<R>(task, from))
                    if (pred(r))
                        return true;
                return false;
            },
            ms);
    }

    orx_test::CFakeTask ui, capture;

private:
    static bool Copy(const std::string &from, const std::string &to)
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        return in && out;
    }

    boot_test::CTempWorkRoot m_root;
    bool m_bTasks = false;
    bool m_bStandIn = true;
    std::unique_ptr<orxtest::NodeRunner> m_node;
};

} // namespace lantest

#endif // TESTS_QVF_PLUGIN_BROADCAST_LAN_PLUGIN_NODE_H_
