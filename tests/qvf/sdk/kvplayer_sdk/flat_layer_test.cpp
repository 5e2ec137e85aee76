// The SDK's flat C face, driven by a host program written in C (flat_host.c) placed in a work
// root made by the test: C lays the flat structures out as the C++ conversions read them; the
// library exports every declared flat function and no other name without C++ mangling;
// the booted SDK answers the flat calls that need no server (presets word for word as the
// catalogue's reverse conversion gives them, sequence and session numbers, refused empty lists
// and speed 0); and through the real gateway plug-in and a Kvp server on loopback the login
// reply reaches the C callback on another thread with its user pointer, requests carry null
// structure texts as empty texts and counts of 0 or -1 as empty lists, and the run log names
// each callback without its JSON text.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orx/boot_test_util.h"
#include "qvf/message/qvf_user_msg.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_flat.h"
#include "support/orx_test_child.h"
#include "support/orx_test_paths.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_server_peer.h"
#include "tests/qvf/sdk/kvplayer_sdk/flat_hosts.h"
#include "tests/qvf/sdk/kvplayer_sdk/flat_layout.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path &path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using flattest::Host;

// The host's command line in the work root, followed by its arguments.
std::vector<std::string> HostCommand(const boot_test::CTempWorkRoot &root, Host host,
                                     const std::vector<std::string> &args)
{
    if (host == Host::Python)
        return flattest::PythonHostCommand(root.Path(), args);
    std::vector<std::string> argv = {root / "bin/flat_host"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// A work root with the host in bin/, and the gateway plug-in when asked.
bool MakeRoot(const boot_test::CTempWorkRoot &root, bool gateway, Host host = Host::C)
{
    std::string sql = "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);"
                "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);"
                "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 4, 0, 4, 0, 0);";
    if (gateway)
        sql += "INSERT INTO T_PLUGIN VALUES ('relaygw', 1, 1831, 1, 1);";
    if (!boot_test::MakeConfigDb(root, sql))
        return false;
    if (gateway) {
        fs::create_directories(root / "lib/plugin");
        fs::copy_file(RELAYGW_PLUGIN_PATH, root / "lib/plugin/relaygw.so");
    }
    if (host == Host::C) {
        fs::create_directories(root / "bin");
        fs::copy_file(FLAT_HOST_PATH, root / "bin/flat_host");
    } else {
        flattest::PlacePythonHost(root.Path());
    }
    return true;
}

// The host's lines up to "end": key -> rest of the line (a repeated key keeps each line).
std::multimap<std::string, std::string> RunToEnd(orxtest::ChildProcess &host)
{
    std::multimap<std::string, std::string> out;
    std::string line;
    while (host.ReadLine(line, 60000) && line != "end") {
        const size_t space = line.find(' ');
        out.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }
    return out;
}

std::string One(const std::multimap<std::string, std::string> &lines, const std::string &key)
{
    auto it = lines.find(key);
    return it == lines.end() ? "(missing)" : it->second;
}

TEST(FlatLayer, CLaysTheStructuresOutAsTheConversionsReadThem)
{
    orxtest::ChildProcess host({FLAT_HOST_PATH, "layout"});
    const auto lines = RunToEnd(host);
    std::ostringstream cxx;
#define KVP_LAYOUT_CXX(type, field) cxx << " " << sizeof(type) << " " << offsetof(type, field);
    KVP_FLAT_LAYOUT(KVP_LAYOUT_CXX)
#undef KVP_LAYOUT_CXX
    EXPECT_EQ(" " + One(lines, "layout"), cxx.str());
}

TEST(FlatLayer, TheLibraryExportsTheDeclaredFunctionsAndItsFaceAndNothingElse)
{
    // Every function the header declares...
    std::set<std::string> declared;
    const std::string header = ReadText(std::string(KVPLAYER_SDK_SOURCE_DIR) + "/kvplayer_sdk_flat.h");
    const std::regex decl(R"(KVP_FLAT_API [a-z_ ]+\*?\s*(_[A-Za-z]+)\()");
    for (std::sregex_iterator it(header.begin(), header.end(), decl), end; it != end; ++it)
        declared.insert((*it)[1]);
    ASSERT_EQ(declared.size(), 107u);
    // ...and the C++ face: the classes and functions the SDK's headers mark KVP_SDK_API.
    std::set<std::string> face;
    const std::regex faceClass(R"(class KVP_SDK_API (\w+))"), faceFunction(R"(KVP_SDK_API [^;(\n]*?\b(\w+)\()");
    for (const auto &entry : fs::directory_iterator(KVPLAYER_SDK_SOURCE_DIR)) {
        if (entry.path().extension() != ".h")
            continue;
        const std::string text = ReadText(entry.path());
        for (const std::regex *re : {&faceClass, &faceFunction})
            for (std::sregex_iterator it(text.begin(), text.end(), *re), end; it != end; ++it)
                face.insert((*it)[1]);
    }
    ASSERT_TRUE(face.count("CKvPlayerSdk") && face.count("SdkBootNode")) << ::testing::PrintToString(face);

    // The names the library defines for the dynamic linker: C names are the declared ones; C++
    // names belong to the face, except what the compiler emits as shared (weak) copies: standard
    // library templates the face's code instantiates and type information.
    orxtest::ChildProcess nm({"nm", "-D", "--defined-only", KVPLAYER_SDK_PATH});
    std::set<std::string> plain;
    std::vector<std::string> foreign;
    std::string line;
    while (nm.ReadLine(line, 30000)) {
        const std::string name = line.substr(line.rfind(' ') + 1);
        const char kind = line.size() > 2 ? line[line.rfind(' ') - 1] : '?';
        // _ZoomMeetingPic is a C name that starts as a mangled one does.
        if (name.rfind("_Z", 0) != 0 || declared.count(name)) {
            plain.insert(name);
            continue;
        }
        int status = 0;
        char *text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
        std::string what = status == 0 && text ? text : name;
        std::free(text);
        bool typeInfo = false;
        for (const char *prefix : {"typeinfo name for ", "typeinfo for ", "vtable for ", "non-virtual thunk to "}) {
            if (what.rfind(prefix, 0) == 0) {
                typeInfo = std::string(prefix).rfind("typeinfo", 0) == 0;
                what = what.substr(std::strlen(prefix));
            }
        }
        const std::string owner = what.substr(0, what.find_first_of(":(<"));
        const bool weak = kind == 'W' || kind == 'V' || kind == 'u';
        if (face.count(owner) == 0 && !(weak && (typeInfo || what.find("std::") != std::string::npos)))
            foreign.push_back(std::string(1, kind) + " " + what);
    }
    EXPECT_TRUE(foreign.empty()) << foreign.size() << " exported outside the face, first: " << foreign.front();
    for (const char *linker : {"_init", "_fini", "_edata", "_end", "__bss_start"})
        plain.erase(linker);
    std::vector<std::string> extra, missing;
    std::set_difference(plain.begin(), plain.end(), declared.begin(), declared.end(), std::back_inserter(extra));
    std::set_difference(declared.begin(), declared.end(), plain.begin(), plain.end(), std::back_inserter(missing));
    EXPECT_TRUE(extra.empty()) << "exported, not declared: " << extra.front();
    EXPECT_TRUE(missing.empty()) << "declared, not exported: " << missing.front();
}

class FlatHosts : public ::testing::TestWithParam<Host> {};

TEST_P(FlatHosts, TheBootedSdkAnswersTheCallsThatNeedNoServer)
{
    boot_test::CTempWorkRoot root;
    ASSERT_TRUE(MakeRoot(root, false, GetParam()));
    orxtest::ChildProcess host(HostCommand(root, GetParam(), {"local"}));
    const auto lines = RunToEnd(host);
    EXPECT_EQ(One(lines, "seq"), "1 2");
    // The presets word for word, as the catalogue's reverse conversion gives them.
    CKvPlayerSdk reference;
    std::set<std::string> expected, got;
    for (int type = 0; type <= 1; ++type) {
        for (int level = 0; level <= 3; ++level) {
            const SCapParameters words = QVF_MSG::FromCapParameters(reference.GetDefaultCaptureParams(type, level));
            std::ostringstream line;
            line << type << " " << level << " 0";
            for (int w : words.nWord)
                line << " " << w;
            expected.insert(line.str());
        }
    }
    for (auto range = lines.equal_range("preset"); range.first != range.second; ++range.first)
        got.insert(range.first->second);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(One(lines, "nullpreset"), "-1");
    EXPECT_EQ(One(lines, "cameras").rfind("0 {\"deviceList\":[", 0), 0u) << One(lines, "cameras");
    EXPECT_EQ(One(lines, "speed0"), "-1");
    EXPECT_EQ(One(lines, "emptymulti"), "-1 -1");
    EXPECT_EQ(One(lines, "session"), "1 2");
    EXPECT_EQ(One(lines, "service"), "0");
    EXPECT_EQ(One(lines, "capture"), "0 3");
    EXPECT_EQ(One(lines, "lan"), "0");
    EXPECT_EQ(One(lines, "stopall"), "0");
}

TEST_P(FlatHosts, RequestsThroughTheGatewayCarryTheConvertedValuesAndRepliesReachTheCallback)
{
    boot_test::CTempWorkRoot root;
    ASSERT_TRUE(MakeRoot(root, true, GetParam()));
    orxtest::CServerPeer server;
    orxtest::ChildProcess host(HostCommand(root, GetParam(), {"login", std::to_string(server.Port())}));
    std::string line;
    ASSERT_TRUE(host.ReadLine(line, 60000));
    ASSERT_EQ(line, "sent Regist 0");

    ASSERT_TRUE(server.Accept(30000));
    CKvCommonMsg login;
    ASSERT_TRUE(server.ReadCarrier(login, 30000));
    ASSERT_EQ(login.m_nMsgType, 54001);
    CUserRegisterReq req;
    ASSERT_EQ(DecodeJsonToMsg(req, login.m_strBody), 0);
    EXPECT_STREQ(req.strUserID.c_str(), "u-1");
    CUserRegisterRsp rsp;
    rsp.strUserTokenID = "tok-FLAT-31";
    rsp.strUserDomainCode = "dom";
    CKvCommonMsg reply;
    reply.m_strBody = COrxString(orxtest::Json(rsp).c_str());
    reply.m_nMsgType = 54003;
    reply.m_nSeqNo = login.m_nSeqNo;
    reply.m_nSender = 1;
    ASSERT_TRUE(server.Send(reply, 35));

    // The reply on the SDK task's thread with the host's user pointer, as the server sent it.
    const std::string head = "cb 54003 " + std::to_string(login.m_nSeqNo) + " ";
    bool gotReply = false;
    while (!gotReply && host.ReadLine(line, 30000))
        gotReply = line.rfind(head, 0) == 0;
    ASSERT_TRUE(gotReply);
    EXPECT_EQ(line.substr(head.size(), 11), "other mine ");
    EXPECT_NE(line.find("tok-FLAT-31"), std::string::npos);

    const std::string me = "\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-FLAT-31\",";
    // In the order of the calls (the gateway numbers the requests on the wire itself).
    const std::vector<std::pair<int, std::string>> expected = {
        {54519, "{\"strMsg\":\"hello\",\"nImportant\":1,\"listUser\":[{\"strUserDomainCode\":\"\",\"strUserID\":"
                "\"u2\"},{\"strUserDomainCode\":\"d3\",\"strUserID\":\"u3\"}]}"},
        {54027, "{\"strUserTokenID\":\"tok-FLAT-31\",\"strUserDomainCode\":\"dom\",\"strUserID\":\"tok-FLAT-31\","
                "\"listUser\":[]}"},
        {54027, "{\"strUserTokenID\":\"tok-FLAT-31\",\"strUserDomainCode\":\"dom\",\"strUserID\":\"tok-FLAT-31\","
                "\"listUser\":[]}"},
        {55467, "{" + me + "\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42,\"lstTrunkChannelUser\":"
                "[{\"strTcUserDomainCode\":\"d4\",\"strTcUserID\":\"u4\",\"strTcUserName\":\"\",\"nPriority\":2,"
                "\"nEnforce\":1}]}"},
        {55461, "{" + me + "\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42,\"lstTrunkChannelUser\":[]}"},
        {55433, "{" + me + "\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42,\"nPriority\":3}"},
        {60001, "{\"a\":1}"},
    };
    const std::set<int> types = {54519, 54027, 55467, 55461, 55433, 60001};
    std::vector<std::pair<int, std::string>> got;
    for (int reads = 0; got.size() < expected.size() && reads < 40; ++reads) {
        CKvCommonMsg m;
        ASSERT_TRUE(server.ReadCarrier(m, 30000)) << got.size();
        if (types.count(m.m_nMsgType))
            got.emplace_back(m.m_nMsgType, m.m_strBody.c_str());
    }
    EXPECT_EQ(got, expected);
    int sent = 0;
    while (sent < 7 && host.ReadLine(line, 30000)) {
        if (line.rfind("sent ", 0) == 0) {
            EXPECT_EQ(line.substr(line.rfind(' ')), " 0") << line;
            ++sent;
        }
    }
    EXPECT_EQ(sent, 7);

    // The adapter's run-log line names the callback without its text (the token stays out); the
    // log is written by the node's log task, so it is looked for until it shows.
    const std::string named = "CALLBACK:msgtype=54003, nseqno=" + std::to_string(login.m_nSeqNo) + ", length=";
    std::string adapterLine;
    for (int tries = 0; adapterLine.empty() && tries < 200; ++tries) {
        for (const auto &entry : fs::recursive_directory_iterator(root / "log")) {
            if (!entry.is_regular_file())
                continue;
            const std::string text = ReadText(entry.path());
            const size_t at = text.find(named);
            if (at != std::string::npos)
                adapterLine = text.substr(text.rfind('\n', at) + 1, text.find('\n', at) - text.rfind('\n', at) - 1);
        }
        if (adapterLine.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(adapterLine.empty());
    EXPECT_NE(adapterLine.find("INFO"), std::string::npos) << adapterLine;
    EXPECT_NE(adapterLine.find("puser=0x"), std::string::npos) << adapterLine;
    EXPECT_EQ(adapterLine.find("tok-FLAT"), std::string::npos) << adapterLine;
}

INSTANTIATE_TEST_SUITE_P(FlatLayer, FlatHosts, ::testing::Values(Host::C, Host::Python), flattest::HostName);

} // namespace
