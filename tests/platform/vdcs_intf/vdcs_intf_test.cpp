// The software crypto device behind cm_init / cm_write_read / cm_exit: its answers to the
// single commands over a state file, blocks sealed with AES-256-GCM that python3's
// cryptography opens under the file's key with the session id as additional data, the state
// file's own rules, the frame parser's refusals and the fault plan.
#include "platform/vdcs_intf/vdcs_intf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/vdcs_intf/cm_cipher.h"
#include "platform/vdcs_intf/cm_device.h"
#include "platform/vdcs_intf/cm_kdc.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"

namespace {

typedef std::vector<uint8_t> Bytes;

void Put16(Bytes &b, size_t at, unsigned v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
unsigned Get16(const Bytes &b, size_t at) { return b[at] << 8 | b[at + 1]; }
uint32_t Get32(const Bytes &b, size_t at) { return uint32_t(Get16(b, at)) << 16 | Get16(b, at + 2); }

Bytes Frame(unsigned seq, unsigned code, const Bytes &payload)
{
    const size_t len = (payload.size() + 4 + 3) & ~size_t(3);
    Bytes f(len + 8, 0xEE);  // padding of unspecified value
    Put16(f, 0, 0x0651);
    Put16(f, 2, static_cast<unsigned>(len));
    Put16(f, 4, 0);
    Put16(f, 6, seq);
    Put16(f, 8, code);
    Put16(f, 10, static_cast<unsigned>(payload.size()));
    std::copy(payload.begin(), payload.end(), f.begin() + 12);
    return f;
}

Bytes UserField(const std::string &id)
{
    Bytes f(20, 0);
    uint8_t raw[20];
    cmsim::PutUserId(raw, id);
    f.assign(raw, raw + 20);
    return f;
}

Bytes Login(const std::string &user, const std::string &password)
{
    Bytes p(37, 0);
    const Bytes u = UserField(user);
    std::copy(u.begin(), u.end(), p.begin() + 4);
    p[24] = static_cast<uint8_t>(password.size());
    std::copy(password.begin(), password.end(), p.begin() + 25);
    return p;
}

Bytes Block(uint32_t session, const Bytes &data)
{
    Bytes p(12 + data.size(), 0);
    p[0] = 2;
    p[1] = 1;
    for (int k = 0; k < 4; ++k)
        p[6 + k] = static_cast<uint8_t>(session >> (24 - 8 * k));
    Put16(p, 10, static_cast<unsigned>(data.size()));
    std::copy(data.begin(), data.end(), p.begin() + 12);
    return p;
}

std::string Hex(const Bytes &b)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

class Device : public ::testing::Test {
protected:
    void SetUp() override
    {
        cmsim_reset();
        path = dir / "device.state";
        ASSERT_EQ(0, cmsim_enrol_user(path.c_str(), "alice", "pass-1234"));
        h = cm_init(path.c_str(), 0, 0);
        ASSERT_NE(nullptr, h);
    }
    void TearDown() override
    {
        if (h) {
            EXPECT_EQ(0, cm_exit(h));
        }
        cmsim_reset();
    }
    // The answer to one command (empty when the device gave n <= 0, kept in last).
    Bytes Ask(unsigned code, const Bytes &payload, unsigned limit = 1024, unsigned seq = 7)
    {
        const Bytes f = Frame(seq, code, payload);
        Bytes out(limit);
        last = cm_write_read(h, f.data(), static_cast<unsigned>(f.size()), out.data(), limit);
        out.resize(last > 0 ? static_cast<size_t>(last) : 0);
        return out;
    }
    int Result(unsigned code, const Bytes &payload)
    {
        const Bytes a = Ask(code, payload);
        return a.size() > 12 ? a[12] : -1000;
    }

    orxtest::TempDir dir;
    std::string path;
    void *h = nullptr;
    int last = 0;
};

TEST_F(Device, SingleCommandsAnswerWithTheirResponseCodes)
{
    const Bytes wrong = Ask(0xCE02, Login("alice", "nope"));
    ASSERT_EQ(16u, wrong.size());
    EXPECT_EQ(0x0651u, Get16(wrong, 0));
    EXPECT_EQ(8u, Get16(wrong, 2));
    EXPECT_EQ(7u, Get16(wrong, 6));
    EXPECT_EQ(0xCE12u, Get16(wrong, 8));
    EXPECT_EQ(1u, Get16(wrong, 10));
    EXPECT_NE(0, wrong[12]);
    EXPECT_EQ(cmsim::kDenied, Result(0xCE02, Login("mallory", "pass-1234")));  // same answer as a wrong password
    // Without a login nothing that needs one is done.
    EXPECT_EQ(cmsim::kNotLoggedIn, Result(0xDD04, UserField("alice")));
    EXPECT_EQ(cmsim::kBlockRefused, Ask(0xFF01, Block(0xFEEDBEEF, Bytes(5, 1)))[12]);
    EXPECT_EQ(0, Result(0xCE02, Login("alice", "pass-1234")));

    const Bytes wake = Ask(0xCE01, Bytes(24, 0), 36);
    ASSERT_EQ(28u, wake.size());
    EXPECT_EQ(0xCE11u, Get16(wake, 8));
    EXPECT_EQ(2304u, Get32(wake, 21));
    EXPECT_EQ(0, wake[25]);

    EXPECT_EQ(0, Result(0xDD04, UserField("alice")));
    const Bytes query = Ask(0xDD06, UserField("alice"));
    ASSERT_EQ(36u, query.size());
    EXPECT_EQ(0xDD16u, Get16(query, 8));
    EXPECT_EQ("alice", cmsim::GetUserId(query.data() + 13));
    EXPECT_EQ(cmsim::kDenied, Result(0xDD05, UserField("bob")));
    EXPECT_EQ(0, Result(0xDD05, UserField("alice")));
    EXPECT_EQ("", cmsim::GetUserId(Ask(0xDD06, UserField("alice")).data() + 13));

    // Change password: a = 9, b = 7; the old one no longer opens, the new one does; a reset
    // brings back the enrolled one.
    Bytes change(4, 0);
    change.push_back(9);
    change.push_back(7);
    for (char c : std::string("pass-1234new-pwd"))
        change.push_back(static_cast<uint8_t>(c));
    const Bytes changed = Ask(0xCE03, change);
    EXPECT_EQ(0xCE13u, Get16(changed, 8));
    EXPECT_EQ(0, changed[12]);
    EXPECT_EQ(cmsim::kDenied, Result(0xCE02, Login("alice", "pass-1234")));
    EXPECT_EQ(0, Result(0xCE02, Login("alice", "new-pwd")));
    Bytes reset(4, 0);
    const Bytes u = UserField("alice");
    reset.insert(reset.end(), u.begin(), u.end());
    EXPECT_EQ(0xCE1Fu, Get16(Ask(0xCE0F, reset), 8));
    EXPECT_EQ(0, Result(0xCE02, Login("alice", "pass-1234")));

    // Low power refuses blocks until a wake-up.
    EXPECT_EQ(0, Result(0xCE05, Bytes()));
    EXPECT_EQ(cmsim::kBlockRefused, Ask(0xFF01, Block(0xFEEDBEEF, Bytes(5, 1)))[12]);
    Ask(0xCE01, Bytes(24, 0), 36);
    EXPECT_EQ(0, Ask(0xFF01, Block(0xFEEDBEEF, Bytes(5, 1)))[12]);

    // Self destruct: the state file keeps no user and no key any more.
    EXPECT_EQ(0, Result(0xBB05, Bytes(4, 0)));
    EXPECT_EQ(cmsim::kDenied, Result(0xCE02, Login("alice", "pass-1234")));
    cmsim::CmState state;
    ASSERT_TRUE(cmsim::LoadState(path, state));
    EXPECT_TRUE(state.users.empty());
    EXPECT_TRUE(state.destroyed);
}

TEST_F(Device, BlocksOpenInPythonUnderTheStateKeyWithTheSessionAsAdditionalData)
{
    if (orxtest::RunCommand("python3 -c 'import cryptography' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-cryptography missing";
    ASSERT_EQ(0, Result(0xCE02, Login("alice", "pass-1234")));
    Bytes plain(1000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7);
    const Bytes enc = Ask(0xFF01, Block(0x01020304, plain), (1000 + 143) & ~3u);
    ASSERT_GT(enc.size(), 16u);
    EXPECT_EQ(0xFF11u, Get16(enc, 8));
    EXPECT_EQ(0, enc[12]);
    const size_t p = Get16(enc, 10);
    ASSERT_EQ(4 + 1000 + 28u, p);
    const Bytes sealed(enc.begin() + 16, enc.begin() + 12 + p);

    cmsim::CmState state;
    ASSERT_TRUE(cmsim::LoadState(path, state));
    const Bytes key(state.key, state.key + 32);
    const std::string script = dir / "open.py";
    {
        std::ofstream py(script);
        py << "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
           << "import sys\n"
           << "key = bytes.fromhex('" << Hex(key) << "')\n"
           << "blob = bytes.fromhex('" << Hex(sealed) << "')\n"
           << "out = AESGCM(key).decrypt(blob[:12], blob[12:], bytes.fromhex('01020304'))\n"
           << "sys.exit(0 if out.hex() == '" << Hex(plain) << "' else 3)\n";
    }
    EXPECT_EQ(0, orxtest::RunCommand("python3 " + script));

    // Back through the device: the same bytes; another session id or a flipped bit does not open.
    const Bytes dec = Ask(0xFF02, Block(0x01020304, sealed), (1028 + 15) & ~3u);
    ASSERT_GT(dec.size(), 16u);
    EXPECT_EQ(0xFF12u, Get16(dec, 8));
    EXPECT_EQ(0, dec[12]);
    ASSERT_EQ(1000u, Get16(dec, 14));
    EXPECT_EQ(plain, Bytes(dec.begin() + 16, dec.begin() + 16 + 1000));
    EXPECT_EQ(cmsim::kBlockCorrupt, Ask(0xFF02, Block(0x01020305, sealed))[12]);
    Bytes flipped = sealed;
    flipped[500] ^= 1;
    EXPECT_EQ(cmsim::kBlockCorrupt, Ask(0xFF02, Block(0x01020304, flipped))[12]);
}

// The key commands refuse what they cannot serve; the session's key then seals its blocks.
TEST_F(Device, KeyCommandsRefuseWhatTheyCannotServeAndKeysSealTheirSessionsBlocks)
{
    const Bytes session31 = {0, 0, 0, 31};
    Bytes invite(25, 0);
    std::copy(session31.begin(), session31.end(), invite.begin() + 21);
    Bytes accept(36, 1);
    std::copy(session31.begin(), session31.end(), accept.begin());
    Bytes release(28, 0);
    std::copy(session31.begin(), session31.end(), release.begin() + 24);
    Bytes apply(32, 0);
    std::copy(session31.begin(), session31.end(), apply.begin() + 24);
    // Before the login.
    EXPECT_EQ(3, Result(0xCE04, release));
    EXPECT_EQ(3, Result(0xCC01, invite));
    // Apply key asks the key server for a logged-in user only.
    EXPECT_EQ(3, Result(0xEE01, apply));
    EXPECT_EQ(0, Result(0xCE02, Login("alice", "pass-1234")));
    struct Case {
        const char *name;
        unsigned code;
        Bytes payload;
        int result;
    } cases[] = {
        {"short invite", 0xCC01, Bytes(24, 0), 4},
        {"short accept", 0xCC21, Bytes(35, 0), 4},
        {"accept without invite", 0xCC21, accept, 1},
        {"confirmation without key", 0xCC12, session31, 1},
        {"short release", 0xCE04, Bytes(27, 0), 4},
        {"release of no key", 0xCE04, release, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, Result(c.code, c.payload)) << c.name;

    // The peer's side of an offline talk against an invite of our own making: a block of
    // session 31 sealed before the key differs from one sealed after, and the released key
    // brings the storage key back.
    const Bytes data(100, 0x42);
    const Bytes before = Ask(0xFF01, Block(31, data));
    const Bytes a = Ask(0xCC01, invite);
    ASSERT_EQ(0xCC11u, Get16(a, 8));
    ASSERT_EQ(12u + 1 + 4 + 32, 12 + Get16(a, 10));
    const Bytes inviteData(a.begin() + 13, a.begin() + 13 + 36);
    EXPECT_EQ(0, Result(0xCC11, inviteData));  // this device as its own peer: it has the key
    const Bytes sealed = Ask(0xFF01, Block(31, data));
    const Bytes sealedBytes(sealed.begin() + 16, sealed.begin() + 16 + 100 + 28);
    EXPECT_EQ(0, Result(0xFF02, Block(31, sealedBytes)));
    EXPECT_EQ(0, Result(0xCE04, release));
    EXPECT_EQ(0x11, Result(0xFF02, Block(31, sealedBytes)));  // the storage key does not open it
    const Bytes beforeBytes(before.begin() + 16, before.begin() + 16 + 100 + 28);
    EXPECT_EQ(0, Result(0xFF02, Block(31, beforeBytes)));
}

// Network authentication and session keys through the key-server stand-in: the device's 0xBB16
// data goes to cmkdc_process, its answer comes back with 0xBB06 and finishes the command that
// waited. Only an answer signed under the user's own key for the request's nonce counts; any
// other fails the waiting command (result 6), and two devices asking for one session get one key.
TEST_F(Device, TheKeyServerAuthenticatesTheUserAndHandsOutOneKeyPerSession)
{
    const unsigned char key[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    const unsigned char otherKey[32] = {1};
    cm_exit(h);
    ASSERT_EQ(0, cmsim_set_auth_key(path.c_str(), "alice", key, 32));
    const std::string bobPath = dir / "bob.state";
    ASSERT_EQ(0, cmsim_enrol_user(bobPath.c_str(), "bob", "pass-5678"));
    ASSERT_EQ(0, cmsim_set_auth_key(bobPath.c_str(), "bob", otherKey, 32));
    h = cm_init(path.c_str(), 0, 0);
    ASSERT_NE(nullptr, h);
    EXPECT_NE(std::string::npos, orxtest::ReadFileBytes(path).find(Hex(Bytes(key, key + 32))));
    cmkdc_reset();
    // The data of a 0xBB16 answer, the key server's answer to it.
    auto data = [](const Bytes &a) {
        EXPECT_EQ(0xBB16u, Get16(a, 8));
        return a.size() > 13 ? Bytes(a.begin() + 13, a.begin() + 12 + Get16(a, 10)) : Bytes();
    };
    auto server = [](const Bytes &request) {
        Bytes out(256);
        const int n = cmkdc_process(request.data(), static_cast<int>(request.size()), out.data(), 256);
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    };
    EXPECT_EQ(0, Result(0xCE02, Login("alice", "pass-1234")));
    EXPECT_TRUE(Ask(0xBB06, Bytes(50, 1)).empty());  // nothing waits on the key server

    // Answers that must not authenticate, each failing the request that waited.
    const Bytes first = data(Ask(0xEE00, Bytes(44, 0)));
    ASSERT_EQ(size_t(cmsim::kKdcAuthRequestBytes), first.size());
    const Bytes unknownUser = server(first);
    EXPECT_EQ(cmsim::kKdcDenied, unknownUser[1]);  // unsigned
    ASSERT_EQ(0, cmkdc_add_user("alice", otherKey, 32));
    const Bytes wrongKey = server(data(Ask(0xEE00, Bytes(44, 0))));
    ASSERT_EQ(0, cmkdc_add_user("alice", key, 32));
    const Bytes stale = server(first);  // signed, for a nonce no longer asked
    EXPECT_EQ(0, stale[1]);
    Bytes flipped = server(data(Ask(0xEE00, Bytes(44, 0))));
    flipped.back() ^= 1;
    for (const Bytes &answer : {unknownUser, wrongKey, stale, flipped, Bytes(60, 0x81)}) {
        data(Ask(0xEE00, Bytes(44, 0)));
        const Bytes r = Ask(0xBB06, answer);
        ASSERT_EQ(16u, r.size());
        EXPECT_EQ(0xEE12u, Get16(r, 8));
        EXPECT_EQ(6, r[12]);
    }
    // The real answer.
    const Bytes ok = Ask(0xBB06, server(data(Ask(0xEE00, Bytes(44, 0)))));
    EXPECT_EQ(0xEE12u, Get16(ok, 8));
    EXPECT_EQ(7u, Get16(ok, 6));
    EXPECT_EQ(0, ok[12]);

    // Requests the stand-in refuses: a cut one is no request, a padded one is signed as bad.
    const Bytes req = data(Ask(0xEE00, Bytes(44, 0)));
    EXPECT_TRUE(server(Bytes(req.begin(), req.end() - 1)).empty());
    Bytes padded = req;
    padded.push_back(0);
    EXPECT_EQ(cmsim::kKdcBadRequest, server(padded)[1]);
    Bytes out(64);
    EXPECT_EQ(-1, cmkdc_process(req.data(), static_cast<int>(req.size()), out.data(), 64));
    EXPECT_EQ(-1, cmkdc_process(Bytes{9}.data(), 1, out.data(), 64));
    Ask(0xBB06, server(req));

    // Session 31's key for alice and for bob, on two devices: a block sealed on one opens on
    // the other; session 32's key is another.
    ASSERT_EQ(0, cmkdc_add_user("bob", otherKey, 32));
    void *bob = cm_init(bobPath.c_str(), 0, 0);
    ASSERT_NE(nullptr, bob);
    auto askBob = [&](unsigned code, const Bytes &payload) {
        const Bytes f = Frame(5, code, payload);
        Bytes a(1024);
        const int n = cm_write_read(bob, f.data(), static_cast<unsigned>(f.size()), a.data(), 1024);
        a.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return a;
    };
    ASSERT_EQ(0, askBob(0xCE02, Login("bob", "pass-5678"))[12]);
    auto apply = [](uint32_t session) {
        Bytes p(32, 0);
        for (int k = 0; k < 4; ++k)
            p[24 + k] = static_cast<uint8_t>(session >> (24 - 8 * k));
        return p;
    };
    for (uint32_t session : {31u, 32u}) {
        const Bytes a = Ask(0xBB06, server(data(Ask(0xEE01, apply(session)))));
        ASSERT_EQ(0xEE14u, Get16(a, 8));
        EXPECT_EQ(0, a[12]);
        EXPECT_EQ(session, Get32(a, 15));
    }
    const Bytes b = askBob(0xBB06, server(data(askBob(0xEE01, apply(31)))));
    EXPECT_EQ(0, b[12]);
    const Bytes plain(64, 0x5A);
    const Bytes sealed = Ask(0xFF01, Block(31, plain));
    const Bytes sealedBytes(sealed.begin() + 16, sealed.begin() + 16 + 64 + 28);
    const Bytes opened = askBob(0xFF02, Block(31, sealedBytes));
    ASSERT_EQ(0, opened[12]);
    EXPECT_EQ(plain, Bytes(opened.begin() + 16, opened.begin() + 16 + 64));
    EXPECT_EQ(0x11, askBob(0xFF02, Block(32, sealedBytes))[12]);
    // A key answer that does not open fails its session's apply key.
    const Bytes pending = data(Ask(0xEE01, apply(33)));
    Bytes keyAnswer = server(pending);
    keyAnswer[30] ^= 1;  // inside the sealed key
    const Bytes bad = Ask(0xBB06, keyAnswer);
    EXPECT_EQ(0xEE14u, Get16(bad, 8));
    EXPECT_EQ(6, bad[12]);
    EXPECT_EQ(0, cm_exit(bob));
    cmkdc_reset();
}

TEST_F(Device, FramesThatDoNotParseAndAnswersThatDoNotFitAreRefused)
{
    const Bytes good = Frame(1, 0xCE02, Login("alice", "pass-1234"));
    Bytes out(1024);
    struct Case {
        const char *what;
        Bytes frame;
        unsigned limit;
    };
    Bytes badMagic = good;
    badMagic[1] = 0x52;
    Bytes longPayload = good;
    Put16(longPayload, 10, 60);  // more than the frame holds
    const std::vector<Case> cases = {
        {"short", Bytes(good.begin(), good.begin() + 11), 1024},
        {"bad magic", badMagic, 1024},
        {"payload past the end", longPayload, 1024},
        {"unknown command", Frame(1, 0x1234, Bytes(4, 0)), 1024},
        {"answer over the limit", good, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(-1, cm_write_read(h, c.frame.data(), static_cast<unsigned>(c.frame.size()), out.data(), c.limit));
    }
    // Short login payloads and over-long passwords get an error byte, never a read past the end.
    Bytes shortLogin = Login("alice", "pass-1234");
    shortLogin.resize(30);
    EXPECT_EQ(cmsim::kBadParam, Result(0xCE02, shortLogin));
    Bytes longPassword = Login("alice", "pass-1234");
    longPassword[24] = 13;
    EXPECT_EQ(cmsim::kBadParam, Result(0xCE02, longPassword));
    EXPECT_EQ(-1, cm_write_read(nullptr, good.data(), static_cast<unsigned>(good.size()), out.data(), 1024));
    // A handle that answered is refused once it is closed.
    void *other = cm_init(path.c_str(), 0, 0);
    ASSERT_NE(nullptr, other);
    EXPECT_LT(0, cm_write_read(other, good.data(), static_cast<unsigned>(good.size()), out.data(), 1024));
    EXPECT_EQ(0, cm_exit(other));
    EXPECT_EQ(-1, cm_write_read(other, good.data(), static_cast<unsigned>(good.size()), out.data(), 1024));
    EXPECT_EQ(-1, cm_exit(other));
}

TEST_F(Device, TheFaultPlanShowsInTheNextAnswers)
{
    const Bytes login = Login("alice", "pass-1234");
    cmsim_plan_answer(CMSIM_ANSWER_EMPTY);
    cmsim_plan_answer(CMSIM_ANSWER_FAIL);
    cmsim_plan_answer(CMSIM_ANSWER_BAD_MAGIC);
    cmsim_plan_answer(CMSIM_ANSWER_ERROR_BYTE);
    cmsim_plan_answer(CMSIM_ANSWER_WRONG_SEQ);
    EXPECT_TRUE(Ask(0xCE02, login).empty());
    EXPECT_EQ(0, last);
    EXPECT_TRUE(Ask(0xCE02, login).empty());
    EXPECT_EQ(-1, last);
    EXPECT_EQ(0x0652u, Get16(Ask(0xCE02, login), 0));
    EXPECT_EQ(0x20, Ask(0xCE02, login)[12]);
    EXPECT_EQ(8u, Get16(Ask(0xCE02, login, 1024, 7), 6));
    EXPECT_EQ(7u, Get16(Ask(0xCE02, login, 1024, 7), 6));  // plan used up

    cmsim_fail_init(1);
    EXPECT_EQ(nullptr, cm_init(path.c_str(), 0, 0));
    void *again = cm_init(path.c_str(), 0, 0);
    EXPECT_NE(nullptr, again);
    EXPECT_EQ(0, cm_exit(again));
    EXPECT_EQ(-1, cm_exit(again));
}

TEST(DeviceState, IsMadeOwnerOnlyWithoutPasswordsAndRefusedWhenDamaged)
{
    orxtest::TempDir dir;
    const std::string path = dir / "fresh.state";
    void *h = cm_init(path.c_str(), 0, 0);
    ASSERT_NE(nullptr, h);
    cm_exit(h);
    struct stat st = {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    ASSERT_EQ(0, cmsim_enrol_user(path.c_str(), "bob", "secret-pw"));
    const std::string text = orxtest::ReadFileBytes(path);
    EXPECT_EQ(std::string::npos, text.find("secret-pw"));
    EXPECT_EQ(std::string::npos, text.find(Hex(Bytes{'s', 'e', 'c', 'r', 'e', 't'})));
    cmsim::CmState state;
    ASSERT_TRUE(cmsim::ParseState(text, state));
    EXPECT_EQ(2304u, state.wakeUp);
    ASSERT_EQ(1u, state.users.size());
    EXPECT_EQ(text, cmsim::FormatState(state));

    // A damaged file is kept and refused, never replaced by a new device.
    for (const char *bad : {"cmdevice 1\nkey 00\n", "garbage\n", "cmdevice 1\nuser zz\n"}) {
        std::ofstream(path, std::ios::trunc) << bad;
        EXPECT_EQ(nullptr, cm_init(path.c_str(), 0, 0)) << bad;
        EXPECT_EQ(bad, orxtest::ReadFileBytes(path));
    }
    EXPECT_EQ(-1, cmsim_enrol_user(path.c_str(), "a-user-id-longer-than-20", "pw"));
}

// The cipher keeps one keyed context per thread and counts its nonces: blocks under two keys
// taken in turns each open only under their own key, no nonce comes twice, and a forked child
// does not continue its parent's nonce sequence.
TEST(BlockCipher, KeysTakenInTurnsSealTheirOwnBlocksAndNoncesNeverRepeat)
{
    cmsim::CmBlockCipher &c = cmsim::AesGcmCipher();
    uint8_t keys[2][32];
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 32; ++i)
            keys[k][i] = static_cast<uint8_t>(k * 101 + i);
    const uint8_t aad[4] = {0, 0, 0, 7};
    Bytes plain(300);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 13);
    std::set<Bytes> nonces;
    for (int i = 0; i < 2000; ++i) {
        const int k = (i / 3) % 2;  // runs of three under one key, then the other
        Bytes sealed(plain.size() + cmsim::kOverhead), back(plain.size());
        ASSERT_TRUE(c.Seal(keys[k], aad, 4, plain.data(), plain.size(), sealed.data()));
        ASSERT_TRUE(nonces.insert(Bytes(sealed.begin(), sealed.begin() + cmsim::kNonceBytes)).second) << i;
        ASSERT_TRUE(c.Open(keys[k], aad, 4, sealed.data(), sealed.size(), back.data())) << i;
        ASSERT_EQ(plain, back);
        ASSERT_FALSE(c.Open(keys[1 - k], aad, 4, sealed.data(), sealed.size(), back.data())) << i;
    }

    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Bytes sealed(plain.size() + cmsim::kOverhead);
        const bool ok = c.Seal(keys[0], aad, 4, plain.data(), plain.size(), sealed.data());
        const ssize_t w = ok ? ::write(fds[1], sealed.data(), cmsim::kNonceBytes) : -1;
        ::_exit(w == cmsim::kNonceBytes ? 0 : 1);
    }
    ::close(fds[1]);
    Bytes fromChild(cmsim::kNonceBytes);
    ASSERT_EQ(static_cast<ssize_t>(fromChild.size()), ::read(fds[0], fromChild.data(), fromChild.size()));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_EQ(0, status);
    Bytes sealed(plain.size() + cmsim::kOverhead);
    ASSERT_TRUE(c.Seal(keys[0], aad, 4, plain.data(), plain.size(), sealed.data()));
    EXPECT_NE(fromChild, Bytes(sealed.begin(), sealed.begin() + cmsim::kNonceBytes));
    EXPECT_TRUE(nonces.insert(fromChild).second);
}

} // namespace
