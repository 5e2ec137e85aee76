// The configuration-change body, the log file size rule and the plug-in name rule.
#include "orx/configure/orx_configure_manager.h"
#include "orx/plugin/orx_plugin_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// names is compared just for bodies that decode, so the refused cases leave it empty.
struct DecodeCase {
    const char *name;
    std::string body;
    int result;
    std::vector<std::string> names;
};

// Writes the high byte first: Be32(9) gives 00 00 00 09 and Be32(-4) gives ff ff ff fc. Going
// through unsigned keeps the shifts free of sign effects.
std::string Be32(int v)
{
    unsigned u = static_cast<unsigned>(v);
    return std::string{char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
}

} // namespace

TEST(ConfigureChangeMessage, DecodesOnlyWhatTheBodyHolds)
{
    // A body is a 4-byte value, then a 4-byte count, then a 4-byte length and the bytes of each
    // name. "two names" takes 4+4+(4+8)+(4+3) = 27 bytes, and the 4 bytes of "tail" after them are
    // ignored. A body that stops inside the count still decodes, with no names, while one too
    // short for the value is refused. The s suffix keeps the zero bytes, which a plain C string
    // would end at.
    const std::vector<DecodeCase> cases = {
        {"value only", Be32(9), 0, {}},
        {"partial count", Be32(9) + "\0\0"s, 0, {}},
        {"count 0", Be32(9) + Be32(0), 0, {}},
        {"two names", Be32(0) + Be32(2) + Be32(8) + "T_PLUGIN" + Be32(3) + "abc" + "tail", 0, {"T_PLUGIN", "abc"}},
        {"empty name", Be32(0) + Be32(1) + Be32(0), 0, {""}},
        {"3 bytes", "\0\0\0"s, -1, {}},
        {"count past the end", Be32(0) + Be32(2) + Be32(1) + "A", -1, {}},
        {"length past the end", Be32(0) + Be32(1) + Be32(9) + "AB", -1, {}},
        {"negative count", Be32(0) + Be32(-1), -1, {}},
        {"negative length", Be32(0) + Be32(1) + Be32(-4) + "ABCD", -1, {}},
        {"huge count", Be32(0) + Be32(0x7fffffff), -1, {}},
        {"oversized name", Be32(0) + Be32(1) + Be32(5000) + std::string(5000, 'x'), -1, {}},
    };
    for (const DecodeCase &c : cases) {
        CConfigureChangeMessage change;
        EXPECT_EQ(change.Decode(c.body.data(), static_cast<unsigned>(c.body.size())), c.result) << c.name;
        if (c.result != 0)
            continue;
        std::vector<std::string> got;
        // The length is passed so that a name is compared in full, not up to a first zero byte.
        for (const COrxString &n : change.m_names)
            got.emplace_back(n.c_str(), n.length());
        EXPECT_EQ(got, c.names) << c.name;
    }
}

TEST(ConfigureChangeMessage, EncodeRoundTripAndNames)
{
    ORX_CODEC::COrxList<COrxString> names;
    names.push_back(COrxString("t_log_config"));
    names.push_back(COrxString("T_PLUGIN"));
    // By the layout above, these two names need 4+4+(4+12)+(4+8) = 36 bytes.
    std::string body(CConfigureChangeMessage::EncodedSize(names), '\0');
    ASSERT_EQ(CConfigureChangeMessage::Encode(7, names, &body[0], static_cast<unsigned>(body.size())),
              static_cast<int>(body.size()));
    // The refused call gets the same buffer that is decoded next, so it must leave the encoded
    // body usable.
    EXPECT_EQ(CConfigureChangeMessage::Encode(7, names, &body[0], 3), -1);
    CConfigureChangeMessage change;
    ASSERT_EQ(change.Decode(body.data(), static_cast<unsigned>(body.size())), 0);
    EXPECT_EQ(change.m_nValue, 7);
    // Case is ignored in both directions: a stored lower-case name matches an upper-case query and
    // the other way round.
    EXPECT_TRUE(change.Names("T_LOG_CONFIG"));
    EXPECT_TRUE(change.Names("t_plugin"));
    EXPECT_FALSE(change.Names("T_LISTEN"));
}

TEST(ConfigureManager, MaxFileSizeInMebibytes)
{
    // 5 * 1048576 = 5242880. 2047 is the largest accepted value; 2048 would reach 2^31 bytes, so
    // it falls back to the default of 20 * 1048576 = 20971520, as do zero and negative sizes.
    EXPECT_EQ(COrxConfigureManager::MaxFileSizeBytes(5), 5242880u);
    EXPECT_EQ(COrxConfigureManager::MaxFileSizeBytes(2047), 2047u * 1048576u);
    for (int mib : {0, -1, 2048, 4096})
        EXPECT_EQ(COrxConfigureManager::MaxFileSizeBytes(mib), 20971520u) << mib;
}

TEST(PlugInManager, OnlyPlainNamesNameAPlugIn)
{
    for (const char *ok : {"relaygw", "rtc_svc-2", "A9"})
        EXPECT_TRUE(COrxPlugInManager::IsPlainPlugInName(ok)) << ok;
    // The name becomes part of a file path, so separators, dots, blanks and control characters
    // must be refused.
    for (const char *bad : {"", "../x", "a/b", "..", ".", "a.b", "a\\b", "a b", "x\n"})
        EXPECT_FALSE(COrxPlugInManager::IsPlainPlugInName(bad)) << bad;
    // The limit of 128 characters is inclusive.
    EXPECT_FALSE(COrxPlugInManager::IsPlainPlugInName(std::string(129, 'a').c_str()));
    EXPECT_TRUE(COrxPlugInManager::IsPlainPlugInName(std::string(128, 'a').c_str()));
    EXPECT_STREQ(COrxPlugInManager::PlugInPath("/w", "p").c_str(), "/w/lib/plugin/p.so");
    // A trailing slash on the work root must not be doubled.
    EXPECT_STREQ(COrxPlugInManager::PlugInPath("/w/", "p").c_str(), "/w/lib/plugin/p.so");
}
