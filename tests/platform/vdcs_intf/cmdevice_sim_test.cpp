// cmdevice_sim on 127.0.0.1, spoken to with raw frames: one device per connection (a login is
// needed on each), and each fault switch as the device's answers show it. The stream cutter
// the simulator reads with, fed byte runs of every shape.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/vdcs_intf/cm_stream.h"
#include "platform/vdcs_intf/vdcs_intf.h"
#include "support/orx_test_child.h"
#include "support/orx_test_loopback.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"

namespace {

// The length in bytes 2 and 3 counts the code, the payload size and the payload, rounded up to a
// multiple of 4; the 8 bytes before the code come on top. A 20-byte payload gives (20 + 7) & ~3 =
// 24 and a 32-byte frame, an empty one 4 and 12. Bytes 10 and 11 hold the unrounded size, which
// tells payload from padding.
std::string Frame(uint16_t seq, uint16_t code, const std::string &payload)
{
    const size_t len = (payload.size() + 4 + 3) & ~size_t(3);
    std::string f = {0x06, 0x51, static_cast<char>(len >> 8), static_cast<char>(len), 0, 0,
                     static_cast<char>(seq >> 8), static_cast<char>(seq), static_cast<char>(code >> 8),
                     static_cast<char>(code), static_cast<char>(payload.size() >> 8),
                     static_cast<char>(payload.size())};
    f += payload;
    f.resize(len + 8, '\0');
    return f;
}

// The id sits at the end of a 20-byte field behind zero bytes, 15 of them for "alice"; an id over
// 20 bytes would wrap the subtraction.
std::string User(const std::string &id) { return std::string(20 - id.size(), '\0') + id; }

std::string Login(uint16_t seq, const std::string &password)
{
    std::string p = std::string(4, '\0') + User("alice") + static_cast<char>(password.size()) + password;
    // 4 + 20 + 1 bytes come before the password, so 37 leaves it 12; a longer one would be cut
    // here while its length byte kept the full size.
    p.resize(37, '\0');
    return Frame(seq, 0xCE02, p);
}

std::string Query(uint16_t seq) { return Frame(seq, 0xDD06, User("alice")); }

// The answers read from fd until it closes or ms pass without a byte: "code result" each, then
// "closed" or "cut N" for a rest of N bytes at a close.
std::vector<std::string> Answers(int fd, size_t want, int ms = 5000)
{
    std::vector<std::string> out;
    // The cutter lives for one call, so the bytes of an unfinished frame are lost to a later call
    // on the same fd.
    cmsim::CmStreamCutter cutter;
    std::vector<uint8_t> frame;
    while (out.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            break;
        uint8_t buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            // A receive error counts as a close too, while a timeout above adds no entry.
            out.push_back(cutter.Held() ? "cut " + std::to_string(cutter.Held()) : "closed");
            break;
        }
        cutter.Push(buf, static_cast<size_t>(n));
        while (cutter.Next(frame)) {
            char line[32];
            std::snprintf(line, sizeof line, "%02x%02x %d", frame[8], frame[9], frame[12]);
            out.push_back(line);
        }
    }
    return out;
}

int ConnectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(0x7F000001);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class CmdeviceSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = dir / "device.state";
        ASSERT_EQ(0, cmsim_enrol_user(state.c_str(), "alice", "pass-1234"));
    }
    // The port is read back from the child's first line, after the 10 characters of "listening ";
    // 0 tells the caller that no such line came.
    uint16_t Start(const std::vector<std::string> &switches)
    {
        std::vector<std::string> argv = {CMDEVICE_SIM_PATH, "--state", state, "--port", "0"};
        argv.insert(argv.end(), switches.begin(), switches.end());
        sim.reset(new orxtest::ChildProcess(argv));
        std::string line;
        if (!sim->ReadLine(line) || line.rfind("listening ", 0) != 0)
            return 0;
        return static_cast<uint16_t>(std::stoi(line.substr(10)));
    }

    // Members are destroyed in reverse order, so sim goes before the directory that holds its
    // state file.
    orxtest::TempDir dir;
    std::string state;
    std::unique_ptr<orxtest::ChildProcess> sim;
};

TEST_F(CmdeviceSim, EachConnectionIsADeviceThatWantsItsOwnLogin)
{
    const uint16_t port = Start({});
    ASSERT_NE(0, port);
    const int first = ConnectTo(port);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(orx_test::WriteAll(first, Login(1, "pass-1234") + Query(2)));
    EXPECT_EQ((std::vector<std::string>{"ce12 0", "dd16 0"}), Answers(first, 2));
    const int second = ConnectTo(port);
    // The first connection is still open and logged in here, yet this query gets 3; the failed
    // login (1) leaves the next query at 3 as well.
    ASSERT_TRUE(orx_test::WriteAll(second, Query(3) + Login(4, "wrong") + Query(5)));
    EXPECT_EQ((std::vector<std::string>{"dd16 3", "ce12 1", "dd16 3"}), Answers(second, 3));
    ::close(first);
    ::close(second);
}

TEST_F(CmdeviceSim, FaultSwitchesShapeTheAnswers)
{
    struct Case {
        std::vector<std::string> switches;
        std::vector<std::string> answers;
    };
    // A refused login leaves the query without one (3). A dropped login answer still logs in, so
    // the query gets 0. The cut leaves 18 bytes of the second answer, and split pieces are joined
    // again by the cutter.
    const std::vector<Case> cases = {
        {{"--refuse-login"}, {"ce12 1", "dd16 3"}},
        {{"--drop-answer", "1"}, {"dd16 0"}},
        {{"--drop-after", "1"}, {"ce12 0", "closed"}},
        {{"--cut-frame", "2"}, {"ce12 0", "cut 18"}},
        {{"--split", "5", "--delay-ms", "1"}, {"ce12 0", "dd16 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.switches[0]);
        const uint16_t port = Start(c.switches);
        ASSERT_NE(0, port);
        const int fd = ConnectTo(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(orx_test::WriteAll(fd, Login(1, "pass-1234") + Query(2)));
        // Asking for just the expected number of entries spares a passing case the 5-second wait.
        EXPECT_EQ(c.answers, Answers(fd, c.answers.size()));
        ::close(fd);
    }
    // A stalled device takes the connection and reads nothing.
    const uint16_t port = Start({"--stall"});
    const int fd = ConnectTo(port);
    ASSERT_TRUE(orx_test::WriteAll(fd, Login(1, "pass-1234")));
    // No entry at all, not even "closed", means the connection stayed open for the 200 ms.
    EXPECT_EQ(std::vector<std::string>(), Answers(fd, 1, 200));
    ::close(fd);
}

TEST(CmStreamCutter, CutsWholeFramesFromRunsOfAnyShape)
{
    const std::string a = Query(1), b = Login(2, "pw"), c = Frame(3, 0xCE05, "");
    const std::string stream = a + b + c + std::string("\x06\x51\xFF\xFF", 4);  // the start of a 65,543-byte frame
    // The frames are 32, 52 and 12 bytes, 100 with the 4-byte start: step 1 splits every header,
    // 13 puts frame ends inside a piece, and the full size brings three frames in one push.
    for (size_t step : {size_t(1), size_t(5), size_t(13), stream.size()}) {
        SCOPED_TRACE(step);
        cmsim::CmStreamCutter cutter;
        std::vector<uint8_t> frame;
        std::vector<size_t> sizes;
        for (size_t at = 0; at < stream.size(); at += step) {
            const std::string piece = stream.substr(at, step);
            cutter.Push(reinterpret_cast<const uint8_t *>(piece.data()), piece.size());
            while (cutter.Next(frame))
                sizes.push_back(frame.size());
        }
        EXPECT_EQ((std::vector<size_t>{a.size(), b.size(), c.size()}), sizes);
        EXPECT_EQ(4u, cutter.Held());
        // The long frame comes whole once its last byte is there.
        const std::string rest(65539, '\0');
        // 0xFFFF + 8 = 65543, of which 4 bytes are held, so 65539 are due and this push stops one
        // short.
        cutter.Push(reinterpret_cast<const uint8_t *>(rest.data()), rest.size() - 1);
        EXPECT_FALSE(cutter.Next(frame));
        cutter.Push(reinterpret_cast<const uint8_t *>(rest.data()), 1);
        ASSERT_TRUE(cutter.Next(frame));
        EXPECT_EQ(65543u, frame.size());
        EXPECT_EQ(0u, cutter.Held());
    }
}

}  // namespace
