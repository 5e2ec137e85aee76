// The device manager's frames: every command of the table against golden bytes (the time fixed
// by the manual clock), user ids in their 20-byte field, padding and length of a frame, the
// refusal of passwords over 12 bytes, and the routing of every response code to the adapter.
#include "qvf/plugin/cryptosvc/cm_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/cryptosvc/cm_transaction.h"
#include "support/orx_test_logcapture.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Two uppercase digits per byte, high half first, so a digit offset in the expected strings is
// twice the byte offset: digits 16 to 19 of a frame are its bytes 8 and 9.
std::string Hex(const uint8_t *p, size_t n)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

Bytes FromHex(const std::string &h)
{
    Bytes b;
    // The bound i + 1 keeps an empty string from wrapping around and drops an odd last digit, so
    // an expected string needs an even number of digits to be compared in full.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

// Records what the manager writes and what it routes.
class CFakeAdapter : public CCmAdapter {
public:
    // Kdc, peer, notify and output calls share one event list, so a test that compares the whole
    // list also checks their order and that no further call was made.
    int SendData2Kdc(unsigned char *data, int length) override
    {
        events.push_back("kdc " + Hex(data, static_cast<size_t>(length)));
        return 0;
    }
    int SendData2Peer(unsigned int session, unsigned int code, unsigned char *data, int length) override
    {
        events.push_back("peer " + std::to_string(session) + " " + std::to_string(code) + " " +
                         Hex(data, static_cast<size_t>(length)));
        return 0;
    }
    // Success without a device lets Init return 0 whatever path the tests pass to it.
    int OpenDevice(unsigned char, COrxString, int) override { return 0; }
    int CloseDevice(unsigned char type) override
    {
        closed = type;
        return 0;
    }
    int OnDeviceNotify(unsigned short seq, unsigned int code, int result, unsigned int number,
                       COrxString text) override
    {
        events.push_back("notify " + std::to_string(seq) + " " + std::to_string(code) + " " + std::to_string(result) +
                         " " + std::to_string(number) + " [" + text.c_str() + "]");
        return 0;
    }
    int OnDeviceOutput(unsigned short seq, unsigned char *data, int length, unsigned int flags) override
    {
        // Null data is written as "-", which tells a failed block apart from an empty but present
        // buffer.
        events.push_back("output " + std::to_string(seq) + " " + (data ? Hex(data, static_cast<size_t>(length)) : "-") +
                         " " + std::to_string(length) + " " + std::to_string(flags));
        // A value no other callback returns: the routing test expects 5 back from
        // ParseDeviceResponse for output codes, which shows that the adapter's result is passed
        // through.
        return 5;
    }
    // Stores the frame and its read limit at the same index and produces no answer, so these tests
    // see only what was written.
    int WriteAndRead(int code, unsigned char *frame, unsigned int length, unsigned int limit) override
    {
        written.push_back(Hex(frame, length));
        codes.push_back(code);
        limits.push_back(limit);
        return 0;
    }

    std::vector<std::string> events, written;
    std::vector<int> codes;
    std::vector<unsigned> limits;
    // Stays -1 until CloseDevice is called, so a type found here proves the call.
    int closed = -1;
};

// Resets a fresh transaction and gives it up through Release, also when an ASSERT leaves the test
// early. Use it as a local and don't copy it: a copy would call Release a second time on the same
// pointer.
class CTransactionHolder {
public:
    CTransactionHolder() : t(new CCmTransaction) { t->Reset(); }
    ~CTransactionHolder() { t->Release(); }
    CCmTransaction *t;
};

class ManagerFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = TuSetClockSource(&clock);  // wall time 1700000000 s = 0x6553F100
    }
    // The clock is a member of the fixture, so the previous source has to be back in place before
    // the fixture is destroyed.
    void TearDown() override { TuSetClockSource(saved); }
    CManualClockSource clock;
    ITuClockSource *saved = nullptr;
    // Managers are locals of the test bodies and call CloseDevice when they go, so the adapter
    // must outlive them; as a fixture member it does.
    CFakeAdapter adapter;
};

TEST_F(ManagerFrames, EveryCommandIsBuiltAsTheTableSays)
{
    CCmManager m(&adapter);
    ASSERT_EQ(0, m.Init(2, "alice", "pw12345", "/dev/null", 0));
    const std::string T = "6553F100";             // time
    const std::string U = std::string(30, '0') + "616C696365";  // "alice" right-aligned in 20 bytes
    // The value, session and two strings go into the transaction; frame holds the expected hex
    // without padding, and limit is the read limit expected in WriteAndRead.
    struct Case {
        int code;
        int value;
        uint32_t session;
        const char *first, *second;
        std::string frame;
        unsigned limit;
    };
    // Builds the 12-byte header: magic, length word, two zero bytes, sequence 0102, command,
    // payload length. The length word counts everything after byte 8, padding included: for CC01 a
    // payload of 25 (0x19) plus 4 gives 29, rounded up to 32 (0x20).
    auto head = [](const char *len, const char *code, const char *p) {
        return std::string("0651") + len + "0000" + "0102" + code + p;
    };
    // In CE02 the payload is time (4), user id (20), the password's length 07 and the password
    // zero-filled to 12 bytes: 37, or 0x25. CE03 instead puts both length bytes, 03 and 05, before
    // the two unpadded passwords: 4 + 2 + 3 + 5 = 14, or 0x0E.
    const std::vector<Case> cases = {
        {0xBB01, 0, 0, "", "", head("0030", "BB01", "002C") + T + "02" + U + std::string(38, '0'), 1024},
        {0xEE00, 0, 0, "", "", head("0030", "EE00", "002C") + T + "02" + U + std::string(38, '0'), 1024},
        {0xBB05, 0, 0, "", "", head("0008", "BB05", "0004") + T, 1024},
        {0xCC01, 0, 0x11223344, "bob", "",
         head("0020", "CC01", "0019") + "00" + std::string(34, '0') + "626F62" + "11223344", 1024},
        {0xCE01, 0, 0, "", "", head("001C", "CE01", "0018") + "02000000" + U, 36},
        {0xCE02, 0, 0, "", "",
         head("002C", "CE02", "0025") + T + U + "07" + "707731323334350000000000", 20},
        {0xCE03, 0, 0, "old", "newer", head("0014", "CE03", "000E") + T + "0305" + "6F6C64" + "6E65776572", 20},
        {0xCE04, 0, 0x11223344, "", "", head("0020", "CE04", "001C") + T + U + "11223344", 44},
        {0xCE05, 0, 0, "", "", head("0004", "CE05", "0000"), 4},
        {0xCE0F, 0, 0, "", "", head("001C", "CE0F", "0018") + T + U, 20},
        {0xDD04, 0, 0, "", "", head("0018", "DD04", "0014") + U, 1024},
        {0xDD05, 0, 0, "", "", head("0018", "DD05", "0014") + U, 1024},
        {0xDD06, 0, 0, "", "", head("0018", "DD06", "0014") + U, 1024},
        {0xEE01, 3, 0x11223344, "", "", head("0024", "EE01", "0020") + "00030000" + U + "11223344" + T, 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.code));
        CTransactionHolder h;
        h.t->m_nSeq = 0x0102;
        h.t->m_nCode = c.code;
        h.t->m_nValue = c.value;
        h.t->m_nSessionId = c.session;
        h.t->m_strFirst = c.first;
        h.t->m_strSecond = c.second;
        // Emptied for each case so that index 0 below is this case's frame and limit.
        adapter.written.clear();
        adapter.limits.clear();
        ASSERT_EQ(0, m.PerformTransaction(h.t));
        ASSERT_EQ(1u, adapter.written.size());
        // Padding bytes are of no value: compare what the frame's length covers, then its size.
        const Bytes want = FromHex(c.frame);
        const Bytes got = FromHex(adapter.written[0]);
        // The 12 header bytes are taken off to get the payload, which is padded to a multiple of
        // 4. CE02: 49 - 12 = 37, remainder 1, so 3 more bytes and 52 in all. The outer % 4 turns a
        // padding of 4 into 0 when the payload already fits.
        EXPECT_EQ(want.size() + (4 - (want.size() - 12) % 4) % 4, got.size());
        EXPECT_EQ(c.frame, adapter.written[0].substr(0, c.frame.size()));
        EXPECT_EQ(c.limit, adapter.limits[0]);
    }
    // A command outside the table is refused with -2.
    CTransactionHolder unknown;
    unknown.t->m_nCode = 0x1234;
    EXPECT_EQ(-2, m.PerformTransaction(unknown.t));
}

TEST_F(ManagerFrames, UserIdsFillTheirFieldAndTheLoginFrameIsFiftyTwoBytes)
{
    // One id of 25 characters, which is cut to its first 20, and one of 5, which is moved to the
    // end of the field behind 15 zero bytes.
    for (const char *id : {"0123456789abcdefghijKLMNO", "short"}) {
        CCmManager m(&adapter);
        m.Init(2, id, "pw", "x", 0);
        CTransactionHolder h;
        h.t->m_nCode = 0xCE02;
        adapter.written.clear();
        ASSERT_EQ(0, m.PerformTransaction(h.t));
        const Bytes frame = FromHex(adapter.written.at(0));
        ASSERT_EQ(52u, frame.size());  // 37-byte payload, length field 44, three padding bytes
        EXPECT_EQ(44u, frame[2] << 8 | frame[3]);
        EXPECT_EQ(37u, frame[10] << 8 | frame[11]);
        // The id follows the 12-byte header and the 4-byte time, so it fills bytes 16 to 35.
        const std::string field(frame.begin() + 16, frame.begin() + 36);
        EXPECT_EQ(std::string(id).size() > 20 ? std::string("0123456789abcdefghij")
                                              : std::string(15, '\0') + "short",
                  field);
    }
}

// Init takes the long password without complaint here; the refusal comes from PerformTransaction.
TEST_F(ManagerFrames, PasswordsOverTwelveBytesAreRefusedBeforeAnythingIsWritten)
{
    CCmManager m(&adapter);
    m.Init(2, "alice", "thirteen-byte", "x", 0);
    CTransactionHolder login;
    login.t->m_nCode = 0xCE02;
    EXPECT_EQ(-2, m.PerformTransaction(login.t));
    CCmManager ok(&adapter);
    ok.Init(2, "alice", "twelve-bytes", "x", 0);
    CTransactionHolder change;
    change.t->m_nCode = 0xCE03;
    // The old password is exactly at the limit, so only the 13-byte new one can cause the refusal.
    change.t->m_strFirst = "twelve-bytes";
    change.t->m_strSecond = "thirteen-byte";
    EXPECT_EQ(-2, ok.PerformTransaction(change.t));
    EXPECT_TRUE(adapter.written.empty());
    // The same login transaction passes with a 12-byte password, which fixes the limit as
    // inclusive. It has to come after the check that nothing was written.
    EXPECT_EQ(0, ok.PerformTransaction(login.t));
}

TEST_F(ManagerFrames, KeyServerPeerAndBlockFramesCarryTheirData)
{
    CCmManager m(&adapter);
    m.Init(2, "alice", "pw", "x", 0);
    // Server and peer data carry this current sequence number, 9, while the block calls carry the
    // one passed to them, 10 and 11.
    m.SetCurrentSeq(9);
    const unsigned char data[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(0, m.SendServerData(data, 5));
    ASSERT_EQ(0, m.SendPeerData(0xCC11, data, 5));
    ASSERT_EQ(0, m.EncryptBlock(10, 0xFEEDBEEF, 2, 1, data, 5));
    ASSERT_EQ(0, m.DecryptBlock(11, 0xFEEDBEEF, 2, 1, data, 5));
    // 34 digits are 17 bytes: the header and the 5 data bytes, leaving out the padding.
    EXPECT_EQ("0651000C00000009BB0600050102030405", adapter.written[0].substr(0, 34));
    EXPECT_EQ("0651000C00000009CC1100050102030405", adapter.written[1].substr(0, 34));
    // The block payload is 2 + 4 + 4 + 2 + 5 = 17 bytes (0x11): the two small arguments, time,
    // 0xFEEDBEEF, data length, data. With 4 added and rounded up, the length word is 24 (0x18).
    EXPECT_EQ("065100180000000AFF010011" "0201" "6553F100" "FEEDBEEF" "0005" "0102030405",
              adapter.written[2].substr(0, 58));
    EXPECT_EQ("FF02", adapter.written[3].substr(16, 4));
    EXPECT_EQ((std::vector<unsigned>{1024, 1024, 148, 20}), adapter.limits);
}

// Responses: the header, then the payload given (result byte first).
Bytes Response(unsigned code, const std::string &payloadHex, unsigned seq = 0x21)
{
    const Bytes p = FromHex(payloadHex);
    // Payload plus the 4 bytes of code and payload length, rounded up to 4. A payload of one byte
    // gives 8 and a frame of 16 bytes; even an empty one gives 4, so the 12 header bytes written
    // below fit.
    const size_t len = (p.size() + 4 + 3) & ~size_t(3);
    Bytes f(len + 8, 0);
    f[0] = 0x06;
    f[1] = 0x51;
    f[2] = static_cast<uint8_t>(len >> 8);
    f[3] = static_cast<uint8_t>(len);
    f[6] = static_cast<uint8_t>(seq >> 8);
    f[7] = static_cast<uint8_t>(seq);
    f[8] = static_cast<uint8_t>(code >> 8);
    f[9] = static_cast<uint8_t>(code);
    f[10] = static_cast<uint8_t>(p.size() >> 8);
    f[11] = static_cast<uint8_t>(p.size());
    std::copy(p.begin(), p.end(), f.begin() + 12);
    return f;
}

TEST_F(ManagerFrames, ResponsesAreRoutedByTheirCode)
{
    CCmManager m(&adapter);
    struct Case {
        unsigned code;
        std::string payload;
        int rc;
        std::vector<std::string> events;
        const char *line;  // a log line that must appear, or null
    };
    const std::string zeros20(40, '0');
    // Sequence 0x21 appears as 33 and codes in decimal. CC12 forwards its data without the result
    // byte, then notifies. CE11 reports its last byte, 4, as the result. FF12's fourth byte is the
    // true length, so 3 of 4 bytes come out. Output flags are 1 for FF11 and 2 for FF12, plus
    // 0x1000 on an error: 4097 and 4098.
    const std::vector<Case> cases = {
        {0xCE12, "03", 0, {"notify 33 52754 3 0 []"}, nullptr},
        {0xBB15, "00", 0, {"notify 33 47893 0 0 []"}, nullptr},
        {0xBB16, "00AABBCC", 0, {"kdc AABBCC"}, nullptr},
        {0xCC11, "0000000102EE", 0, {"peer 258 52241 00000102EE"}, nullptr},
        {0xCC12, "0100000102", 0, {"peer 258 52242 00000102", "notify 33 52242 1 258 []"}, nullptr},
        {0xCC22, "0200000102", 0, {"notify 33 52258 2 258 []"}, nullptr},
        {0xCE11, "00" "0000000000000000" "00000900" "04", 0, {"notify 33 52753 4 2304 []"}, nullptr},
        {0xCE13, "0105", 0, {"notify 33 52755 1 5 []"}, nullptr},
        {0xDD16, "00" + zeros20, 0, {"notify 33 56598 0 0 []"}, nullptr},
        {0xDD16, "00" + std::string(30, '0') + "616C696365", 0, {"notify 33 56598 0 0 [alice]"}, nullptr},
        {0xEE14, "00" "0000" "0000ABCD", 0, {"notify 33 60948 0 43981 []"}, nullptr},
        {0xFF11, "00000000" "DEADBEEF", 5, {"output 33 DEADBEEF 4 1"}, nullptr},
        {0xFF11, "10000000", 5, {"output 33 - 0 4097"}, "encrypt error 16"},
        {0xFF12, "000000" "03" "ABCDEF00", 5, {"output 33 ABCDEF 3 2"}, nullptr},
        {0xFF12, "20000000", 5, {"output 33 - 0 4098"}, "decrypt error 32"},
        {0x7777, "00", 0, {}, "unrecognized command[30583]"},
        // Lengths the frame does not hold: corrupt data, nothing routed.
        {0xFF12, "000000" "09" "ABCDEF00", -12, {}, "corrupted data"},
        {0xCE11, "00", -12, {}, "corrupted data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.payload);
        // A new capture for each case, so a line found below was logged by this response and not
        // by an earlier one.
        orxtest::LogCapture log;
        adapter.events.clear();
        Bytes f = Response(c.code, c.payload);
        EXPECT_EQ(c.rc, m.ParseDeviceResponse(f.data(), static_cast<unsigned>(f.size())));
        EXPECT_EQ(c.events, adapter.events);
        if (c.line)
            EXPECT_NE(std::string::npos, log.Lines().find(c.line)) << log.Lines();
    }
    Bytes bad = Response(0xCE12, "00");
    // Breaks the second magic byte and leaves all else valid, so the magic alone causes the
    // refusal.
    bad[1] = 0x52;
    adapter.events.clear();
    orxtest::LogCapture log;
    EXPECT_EQ(-12, m.ParseDeviceResponse(bad.data(), static_cast<unsigned>(bad.size())));
    EXPECT_TRUE(adapter.events.empty());
    EXPECT_NE(std::string::npos, log.Lines().find("ParseDeviceResponse error, corrupted data!!!"));
    Bytes truncated = Response(0xCE12, "00");
    // The frame is 16 bytes and its length word says so, but only 12 are passed: a complete header
    // whose frame runs past the given size is refused.
    EXPECT_EQ(-12, m.ParseDeviceResponse(truncated.data(), 12));
}

TEST_F(ManagerFrames, GoingAwayClosesItsDeviceType)
{
    {
        CCmManager m(&adapter);
        m.Init(2, "alice", "pw", "x", 0);
    }
    // The inner scope has destroyed the manager by now; 2 is the type given to Init.
    EXPECT_EQ(2, adapter.closed);
}

} // namespace
