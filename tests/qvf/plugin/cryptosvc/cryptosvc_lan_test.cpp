// An offline call keyed between two nodes over the LAN: each node (the crypto-module plug-in,
// the LAN broadcast server and client, a software device) runs in a network namespace of its
// own, the namespaces joined by a bridge in a further one that this program enters itself
// (`unshare -rn`, no root needed). Node A invites session 77 with B's address, B waits for it
// with A's address; the invite, accept and confirmation cross the LAN and both start requests
// are answered; a frame encrypted on A decrypts on B. A third node that invites B to session 77
// is refused at B (its data never reaches B's device: A's frames still open there).
//
// The program plays three parts: the test (which enters the hub namespace and runs itself
// again there), the hub (bridge, one child per node, its veth moved into the child's
// namespace) and a node (commands on stdin, answers on stdout behind "@@ ").
#include "orx/boot_test_util.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"

#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "platform/vdcs_intf/vdcs_intf.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/broadcast/broadcast_client.h"
#include "qvf/plugin/broadcast/broadcast_server.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace boot_test;

namespace {

// Set only for the program run inside the hub namespace; together with kNodeVar it decides which
// part the one test body plays.
const char *const kHubVar = "ORX_CM_LAN_HUB";
const char *const kNodeVar = "ORX_CM_LAN_NODE";

// Gives the command's exit status, or -1 when it could not be run or a signal ended it, so 0
// always means that the whole command succeeded.
int Shell(const std::string &command)
{
    const int rc = std::system(command.c_str());
    return (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
}

std::string SelfPath()
{
    char self[4096] = {};
    // readlink writes no terminating NUL: the zeroed buffer and the size less one leave one in
    // place. A failure gives an empty path.
    return ::readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : "";
}

std::string ToHex(const std::string &bytes)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    // Taken as unsigned char so that a byte of 0x80 or more cannot give a negative index into d:
    // 0xCE becomes "ce".
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

std::string FromHex(const std::string &hex)
{
    std::string out;
    // Two digits a byte; a last odd digit is dropped, so "abc" gives the single byte 0xAB.
    // std::stoi throws on a pair that does not start with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// ------------------------------------------------------------------------------------ node

std::atomic<int> g_released{0};
// Handed to the crypto task as the release function of each input buffer. Crypt reads a rise of
// the counter as "input given back, no reply coming".
void CountRelease(void *) { ++g_released; }

bool Copy(const char *from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // False too for an empty source: streaming a buffer that yields no characters sets the fail
    // bit on out.
    return in && out;
}

// One node: boots, starts its device offline, and answers the hub's commands.
class Node {
public:
    Node() : m_log(LOG_GRADE_INFO) {}
    ~Node()
    {
        // Null when Boot was never asked for or failed before it made the requester.
        if (m_requester) {
            CDispatcherCenter::LazyInstance()->UnRegistOrxTask(15257, 93, false);
            orx_test::EndTask(m_requester, m_hooks);
        }
        m_node.reset();  // the node stops before the factories of its services go
    }

    // The marker lets NodeProcess::Answer tell answers from whatever else the program prints on
    // stdout, such as the test framework's own lines. std::endl flushes, without which the answer
    // could sit in the buffer while the hub waits.
    void Say(const std::string &line) { std::cout << "@@ " << line << std::endl; }

    // Stops at the first step that fails and returns false; what was started by then is left to
    // the destructor. True means that the device has answered the offline start with result 0.
    bool Boot(const std::string &user)
    {
        orx_test::ManualDriver();
        // The table names only the crypto plug-in, whose library is copied below the work root
        // that the node gets with -h. The two LAN services are registered by hand further down.
        if (!MakeConfigDb(m_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                                  "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                                  "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 2, 0, 4, 0, 0);\n"
                                  "INSERT INTO T_PLUGIN VALUES ('cryptosvc', 1, 1831, 1, 1);\n") ||
            !orxtest::MakeDirs(m_root / "lib/plugin") || !Copy(CRYPTOSVC_PLUGIN_PATH, m_root / "lib/plugin/cryptosvc.so"))
            return false;
        const std::string state = m_root / "device.state";
        if (cmsim_enrol_user(state.c_str(), user.c_str(), "pass-1234") != 0)
            return false;
        m_node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", m_root.Path()}, [] {
            if (COrxLogGate *gate = OrxLogGateGet())
                gate->SetGrade(ORX_LOG_RUN, LOG_GRADE_INFO);
        }));
        if (m_node->InitResult() != 0 || !CDispatcherCenter::LazyInstance()->GetOrxTask(15289, 1))
            return false;
        // The LAN server and client, registered as the plug-in entry would.
        if (RegistOrxReactorServiceContainer(nullptr, 2, 2) != 0 || RegistOneReactorOrxService(&m_server, 2) != 0 ||
            RegistOneReactorOrxService(&m_client, 2) != 0)
            return false;
        // Both tasks must be found in the dispatcher before anything is sent to them: Send frees a
        // message whose target task is missing and tells nobody.
        if (!orx_test::WaitFor([] {
                return CDispatcherCenter::LazyInstance()->GetOrxTask(15279, 1) &&
                       CDispatcherCenter::LazyInstance()->GetOrxTask(15280, 1);
            }))
            return false;
        // Keeps a copy of type and body, so nothing depends on the message after the callback. The
        // lock guards m_got against Take, which searches it while replies may still be coming in.
        m_hooks.onMsg = [this](COrxMsg *m) {
            std::lock_guard<std::mutex> g(m_lock);
            m_got.push_back({m->GetMsgType(), std::string(m->GetMessageBodyPtr(), m->GetBodyLen())});
            return 0;
        };
        m_requester = new orx_test::CProbeMqTask(&m_hooks);
        if (CDispatcherCenter::LazyInstance()->RegistOrxTask(m_requester, 15257, 93, true) != 0)
            return false;
        // A named device: its LAN server listens from now on.
        CSetCaptureNameReq name;
        name.m_strName = user.c_str();
        name.m_strInfo = "court room";
        // Goes to the LAN server's task, not to the crypto task that Send addresses by default.
        Send(name, 15279);
        CCmMsgInitReq init;
        init.m_nDevType = 2;
        init.m_strUserId = user.c_str();
        init.m_strText = "pass-1234";
        init.m_strDevPath = state.c_str();
        init.m_nParam = 1;  // offline
        Send(init);
        CCmMsgInitRsp rsp;
        return Take(rsp) && rsp.m_nResultCode == 0;
    }

    template <class R>
    void Send(const R &rec, short to = 15289)
    {
        // The sender address 15257, 93 is the one m_requester is registered under, which is how
        // the replies find their way into m_got.
        COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), R::kMsgType, 15257, 93,
                                             COrxMsgAddr(1831, 1, to, 1));
        QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
        // Whichever task the argument to names, in spite of the variable's name. A successful post
        // hands the message over; otherwise it is still ours and is freed. The caller learns of a
        // lost request only when Take times out.
        IOrxTask *crypto = CDispatcherCenter::LazyInstance()->GetOrxTask(to, 1);
        if (!crypto || crypto->PostOrxMessage(msg, true) != 0)
            ORX::FreeOrxMsg(msg);
    }
    // Takes the first reply of type R; false when none came in time (or a release did).
    template <class R>
    bool Take(R &out, int ms = 15000, int released = -1)
    {
        std::string body;
        const bool found = orx_test::WaitFor(
            [&] {
                // A release counted since the caller's snapshot ends the wait at once instead of
                // after the full time. body stays empty then, which makes the result false below.
                // The default of -1 switches this check off.
                if (released >= 0 && g_released.load() > released)
                    return true;
                std::lock_guard<std::mutex> g(m_lock);
                for (auto it = m_got.begin(); it != m_got.end(); ++it)
                    if (it->first == R::kMsgType) {
                        body = it->second;
                        // Taken out so that a later request of the same kind waits for its own
                        // reply; replies of other types stay queued for their own Take.
                        m_got.erase(it);
                        return true;
                    }
                return false;
            },
            ms);
        return found && !body.empty() &&
               QVF_MSG::DecodeBinary(out, body.data(), static_cast<uint32_t>(body.size())) == 0;
    }

    template <class Req, class Rsp>
    void Crypt(const char *name, uint32_t session, const std::string &hex)
    {
        const std::string data = FromHex(hex);
        Req req;
        req.m_nDataKind = 2;
        // The request carries only the address, which works because the crypto task runs in this
        // process. data therefore has to stay alive while the request is being worked on.
        req.m_pData.m_ptr = const_cast<char *>(data.data());
        req.m_nDataLen = static_cast<uint32_t>(data.size());
        req.m_nCryptoSessionID = session;
        req.m_pfnRelease.m_ptr = reinterpret_cast<void *>(&CountRelease);
        // Read before the request goes out: a release that came between sending and reading would
        // be counted in the snapshot and missed.
        const int released = g_released.load();
        Send(req);
        Rsp rsp;
        if (!Take(rsp, 15000, released)) {
            Say(std::string(name) + " failed");
            return;
        }
        // The reply's block now belongs to this side. Its bytes are turned into hex before
        // RcRelease gives it back.
        auto *block = static_cast<char *>(rsp.m_pData.m_ptr);
        Say(std::string(name) + " " + ToHex(std::string(block, rsp.m_nDataLen)));
        RcRelease(block);
    }

    // Reads one command a line until "quit" or the end of input. Each known command but "quit"
    // gives exactly one answer, which Ask relies on; an unknown one gives none, so its Ask would
    // time out.
    void Serve()
    {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::string cmd;
            in >> cmd;
            if (cmd == "boot") {
                std::string user;
                in >> user;
                Say(Boot(user) ? "booted" : "boot failed");
            } else if (cmd == "session") {
                CCmMsgStartSessionReq req;
                std::string peer;
                in >> req.m_nSessionId >> req.m_nParam1 >> peer;
                req.m_strPeerAddr = peer.c_str();
                req.m_strPeerId = "peer";
                req.m_nNetworkMode = 2;
                req.m_nCallType = 1;
                Send(req);
                // Answered before the session is agreed, since that needs the other node too. The
                // hub can then give the peer its command and collect the result with
                // "wait-session".
                Say("sent");
            } else if (cmd == "wait-session") {
                CCmMsgStartSessionRsp rsp;
                if (Take(rsp))
                    Say("session " + std::to_string(rsp.m_nCallId) + " " + std::to_string(rsp.m_nResultCode) + " " +
                        rsp.m_strResultDescribe.c_str());
                else
                    Say("session none");
            } else if (cmd == "encrypt" || cmd == "decrypt") {
                uint32_t session = 0;
                std::string hex;
                in >> session >> hex;
                if (cmd == "encrypt")
                    Crypt<CCmMsgEncryptReq, CCmMsgEncryptRsp>("encrypted", session, hex);
                else
                    Crypt<CCmMsgDecryptReq, CCmMsgDecryptRsp>("decrypted", session, hex);
            } else if (cmd == "stop") {
                CCmMsgStopSessionReq req;
                in >> req.m_nSessionId;
                Send(req);
                CCmMsgStopSessionRsp rsp;
                Say(Take(rsp) ? "stopped " + std::to_string(rsp.m_nResultCode) : std::string("stopped none"));
            } else if (cmd == "log") {
                std::string text;
                // The rest of the line, blanks included, is the text to look for; std::ws drops
                // only the blank after the command.
                std::getline(in >> std::ws, text);
                // Waits up to 5 s because the line may be logged only after the hub has asked.
                Say(orx_test::WaitFor([&] { return m_log.Lines().find(text) != std::string::npos; }, 5000)
                        ? "log yes"
                        : "log no");
            } else if (cmd == "dump") {
                // Goes to stderr, which the nodes share with the hub, so it never mixes with the
                // answers on the stdout pipe.
                std::cerr << m_log.Lines() << std::endl;
                Shell("ss -uan >&2; ip addr >&2");
                Say("dumped");
            } else if (cmd == "quit") {
                break;
            }
        }
    }

private:
    // Declared first and so destroyed last: it captures from before the boot until the node has
    // stopped.
    orxtest::LogCapture m_log;
    CTempWorkRoot m_root;
    // Left to the reverse order of declaration, it would be destroyed after the two factories
    // below, hence the explicit reset in ~Node.
    std::unique_ptr<orxtest::NodeRunner> m_node;
    CBroadcastServerFactory m_server;
    CBroadcastClientFactory m_client;
    orx_test::ProbeHooks m_hooks;
    orx_test::CProbeMqTask *m_requester = nullptr;
    std::mutex m_lock;
    std::vector<std::pair<int, std::string>> m_got;
};

// ------------------------------------------------------------------------------------- hub

// A node in a namespace of its own: this program again, with a pipe each way.
class NodeProcess {
public:
    NodeProcess(const std::string &filter)
    {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        const std::string self = SelfPath();
        const std::string arg = "--gtest_filter=" + filter;
        // unshare without its fork option runs the program in its own process, so this pid stays
        // the node's and names its network namespace for Attach.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[0]);
            ::close(in[1]);
            ::close(out[0]);
            ::close(out[1]);
            ::setenv(kNodeVar, "1", 1);
            ::execlp("unshare", "unshare", "-n", self.c_str(), arg.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // With the node's ends closed here, a read on m_out meets the end of file once the node
        // has exited, and Answer says "gone".
        m_in = in[1];
        m_out = out[0];
    }
    ~NodeProcess()
    {
        // The word is needed besides the close: nodes forked later inherit this pipe's write end,
        // so closing it here need not end the node's input.
        Tell("quit");
        if (m_in >= 0)
            ::close(m_in);
        if (m_pid > 0) {
            int status = 0;
            // Up to 500 waits of 10 ms, about 5 s, for the node to leave by itself.
            for (int i = 0; i < 500 && ::waitpid(m_pid, &status, WNOHANG) != m_pid; ++i)
                ::usleep(10000);
            // 0 means still running. If the loop has already reaped the child, this returns -1 and
            // no signal goes to a pid that may be in use again.
            if (::waitpid(m_pid, &status, WNOHANG) == 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
        }
        // Closed only after the node is gone, so that its last output still has a reader.
        if (m_out >= 0)
            ::close(m_out);
    }
    pid_t Pid() const { return m_pid; }
    void Tell(const std::string &line)
    {
        const std::string l = line + "\n";
        if (m_in >= 0 && ::write(m_in, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
            ADD_FAILURE() << "node gone";
    }
    // The next answer line (without "@@ "), or "timeout".
    std::string Answer(int ms = 30000)
    {
        // One deadline for the whole call: output that is not an answer does not extend it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const size_t at = m_buf.find("@@ ");
            const size_t nl = at == std::string::npos ? std::string::npos : m_buf.find('\n', at);
            if (nl != std::string::npos) {
                // For "@@ ready\n" at is 0 and nl is 8, which leaves the 5 characters of "ready".
                // The erase also drops anything before the marker, while a partly read next answer
                // stays in m_buf.
                const std::string line = m_buf.substr(at + 3, nl - at - 3);
                m_buf.erase(0, nl + 1);
                return line;
            }
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p{m_out, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return "timeout";
            // Long answers take several reads: the test's decrypted frame of 3019 bytes comes as
            // 6038 hex digits.
            char chunk[4096];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return "gone";
            m_buf.append(chunk, static_cast<size_t>(n));
        }
    }
    // Pairs a command with the next answer in the stream. After a "timeout" a late answer would be
    // taken for that of the following command.
    std::string Ask(const std::string &line, int ms = 30000)
    {
        Tell(line);
        return Answer(ms);
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_buf;
};

// Puts the node on the bridge as 10.77.0.<n>.
bool Attach(const NodeProcess &node, int n)
{
    const std::string v = "v" + std::to_string(n), b = "b" + std::to_string(n), pid = std::to_string(node.Pid());
    return Shell("ip link add " + v + " type veth peer name " + b + " && ip link set " + b + " master br0 && ip link set " +
               b + " up && ip link set " + v + " netns " + pid + " && nsenter -t " + pid + " -n sh -c 'ip link set lo up && " +
               "ip addr add 10.77.0." + std::to_string(n) + "/24 dev " + v + " && ip link set " + v + " up'") == 0;
}

} // namespace

TEST(CryptosvcLan, TwoNodesKeyAnOfflineCallOverTheLanAndAThirdIsRefused)
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Built from the running test's own name, so the program started again runs this test alone.
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    // Asked before kHubVar, because a node inherits the hub's environment and has both variables
    // set.
    if (std::getenv(kNodeVar)) {
        Node node;
        node.Say("ready");  // in its own namespace now: the hub may move its link in
        node.Serve();
        return;
    }
    if (!std::getenv(kHubVar)) {
        if (Shell("{ command -v unshare && command -v nsenter && command -v ip; } >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "unshare, nsenter (util-linux) or ip (iproute2) missing";
        // Tries what the hub will need, a bridge and a nested namespace, so that a host that
        // forbids them skips the test instead of failing it.
        if (Shell("unshare -rn sh -c 'ip link add br0 type bridge && unshare -n true' >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no unprivileged network namespaces with bridges here";
        // The hub's failures come back as a non-zero exit status. A hub that hangs is terminated
        // after 150 s, killed 5 s later if still there, and fails the test as well.
        EXPECT_EQ(0, Shell("timeout -k 5 150 unshare -rn sh -c 'ip link set lo up && " + std::string(kHubVar) + "=1 exec \"" +
                         SelfPath() + "\" --gtest_filter=" + filter + "'"));
        return;
    }
    ASSERT_EQ(0, Shell("ip link add br0 type bridge && ip link set br0 up"));
    NodeProcess a(filter), b(filter), c(filter);
    // Until a node says "ready" its pid may still be in the hub's namespace, and Attach would put
    // the link there.
    for (NodeProcess *n : {&a, &b, &c})
        ASSERT_EQ("ready", n->Answer());
    // All links are up before any boot, so each node has its address when its LAN services start.
    ASSERT_TRUE(Attach(a, 1));
    ASSERT_TRUE(Attach(b, 2));
    ASSERT_TRUE(Attach(c, 3));
    ASSERT_EQ("booted", a.Ask("boot alice"));
    ASSERT_EQ("booted", b.Ask("boot bob"));
    ASSERT_EQ("booted", c.Ask("boot mallory"));

    // B waits for A's invite; A invites; both are answered once the confirmation has crossed.
    ASSERT_EQ("sent", b.Ask("session 77 0 10.77.0.1"));
    ASSERT_EQ("sent", a.Ask("session 77 1 10.77.0.2"));
    EXPECT_EQ("session 77 0 offline talk confirm success", a.Ask("wait-session"));
    EXPECT_EQ("session 77 0 offline talk response success", b.Ask("wait-session"));
    // Asks for logs and socket lists while both nodes still run; they leave when this function
    // returns.
    if (::testing::Test::HasFailure()) {
        a.Ask("dump");
        b.Ask("dump");
    }

    const std::string plain = ToHex(std::string(3000, 'm') + "court hearing frame");
    const std::string sealed = a.Ask("encrypt 77 " + plain);
    ASSERT_EQ(0u, sealed.rfind("encrypted ", 0)) << sealed;
    const std::string frame = sealed.substr(10);
    // 64 hex digits are the first 32 bytes of the input, all 'm': such a run in the frame would
    // mean that plain text had gone through.
    EXPECT_EQ(std::string::npos, frame.find(plain.substr(0, 64)));
    // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of digits.
    EXPECT_TRUE("decrypted " + plain == b.Ask("decrypt 77 " + frame));

    // A third node invites B to session 77: refused at B, whose key stays the one agreed.
    ASSERT_EQ("sent", c.Ask("session 77 1 10.77.0.2"));
    // Waiting for this line also sets the order: the decryption below runs after the invite has
    // reached B and been refused.
    EXPECT_EQ("log yes", b.Ask("log peer data from 10.77.0.3 refused (not the session's peer): cmd cc11, session 77"));
    EXPECT_TRUE("decrypted " + plain == b.Ask("decrypt 77 " + frame));

    // Stopping the session on both sides releases the keys: the frame no longer opens.
    EXPECT_EQ("stopped 0", a.Ask("stop 77"));
    EXPECT_EQ("stopped 0", b.Ask("stop 77"));
    // The same frame opened twice before, so what has changed is the session, not the data.
    EXPECT_EQ("decrypted failed", b.Ask("decrypt 77 " + frame));
}
