// What libqel_util exports, read with nm -D: its named operations and nothing of its own
// beside them (row records, tables and helpers stay hidden).
#include "support/orx_test_paths.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

TEST(QelUtilExportTest, ExportsOnlyItsFace)
{
    const std::string cmd = std::string("nm -DC --defined-only '") + QEL_UTIL_LIBRARY + "'";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::set<std::string> code;
    std::string others;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        // "<address> <kind> <name>"
        const size_t kindAt = s.find(' ');
        if (kindAt == std::string::npos || kindAt + 3 > s.size())
            continue;
        const char kind = s[kindAt + 1];
        const std::string name = s.substr(kindAt + 3);
        if (kind == 'T')
            code.insert(name);
        else if (name != "__bss_start" && name != "_edata" && name != "_end")
            others += name + "\n";
    }
    ASSERT_EQ(0, pclose(p));

    const std::set<std::string> expected = {
        "CLayoutMNG::CLayoutMNG()",
        "CLayoutMNG::~CLayoutMNG()",
        "CLayoutMNG::operator=(CLayoutMNG const&)",
        "CLayoutMNG::SetLayout(unsigned int, CLayoutInformation&)",
        "CLayoutMNG::SetLayout(unsigned int, CMultiLayoutRsp&)",
        "CLoadDataBase::CLoadDataBase()",
        "CLoadDataBase::operator=(CLoadDataBase const&)",
        "CLoadDataBase::GetLocalDomainCode(COrxString&)",
        "CLoadDataBase::GetLocalDomainCode(COrxString&, COrxDatabase&, CDBConnection&)",
        "CLoadDataBase::GetLocalIPAndPort(COrxString&, int&, COrxDatabase&, CDBConnection&)",
        "CDataBaseLoader::CDataBaseLoader(COrxDatabase&, CDBConnection&)",
        "CDataBaseLoader::operator=(CDataBaseLoader const&)",
        "CDataBaseLoader::LoadDeviceInfo(std::__cxx11::list<CDevListInfo, std::allocator<CDevListInfo> >&, int)",
        "CDataBaseLoader::LoadDeviceInfo(std::__cxx11::list<CDevListInfo, std::allocator<CDevListInfo> >&, int, "
        "int)",
        "CDataBaseLoader::LoadUserDataByIP(std::map<COrxString, CDevUserInfo, std::less<COrxString>, "
        "std::allocator<std::pair<COrxString const, CDevUserInfo> > >&, int)",
        "CDataBaseLoader::LoadUserData(std::map<COrxString, CDevUserInfo, std::less<COrxString>, "
        "std::allocator<std::pair<COrxString const, CDevUserInfo> > >&, int, int)",
        "CDataBaseLoader::GetDevInfo(COrxString const&, CDevice&)",
        "CDataBaseLoader::GetTokenByChanCode(COrxString const&, COrxString&)",
        "CDataBaseLoader::GetChanCodeByToken(COrxString const&, COrxString const&, COrxString&)",
        "CDataBaseLoader::GetDevCodeByIp(COrxString&, COrxString const&)",
        "CDataBaseLoader::GetServiceUrl(COrxString const&, CServiceUrl&)",
        "findYQDServiceType(short)",
        "findGZRServiceType(short)",
        "findBxnServiceType(short)",
        "GetIpAddrByUrl(COrxString&, COrxString const&)",
        "GetBxnAddr(COrxMsg::COrxMsgAddr&, COrxString&)",
        "GetBxnAddrItem(char const*&)",
        "GetNowTimeToString(COrxString&)",
    };
    EXPECT_EQ(expected, code);
    // Vague-linkage copies of orxcore's own classes may show; nothing of this library's.
    for (const char *own : {"qel::", "CLayout", "CMultiLayout", "CDev", "CDataBase", "CLoadDataBase",
                            "CDomainDataModel", "CVideoChannel", "kFixedLayouts", "kToBxn", "kGzrYqd"})
        EXPECT_EQ(std::string::npos, others.find(own)) << others;
}

} // namespace
