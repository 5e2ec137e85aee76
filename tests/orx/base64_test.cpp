/*
 * Checks COrxBase64 against fixed examples, against the system's base64 command on random data,
 * and by decoding its own output. Both directions return a NUL-terminated buffer that the caller
 * releases with ACE_OS::free, and the helpers copy the result into a std::string before doing so.
 */
#include "orx/base64.h"

#include <ace/OS_Memory.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace {
std::string Encode(const std::string &in, bool lineBreaks)
{
    unsigned n = 0;
    unsigned char *out = COrxBase64::encode(reinterpret_cast<const unsigned char *>(in.data()),
                                            static_cast<unsigned>(in.size()), &n, lineBreaks);
    std::string r(reinterpret_cast<char *>(out), n);
    EXPECT_EQ(out[n], '\0');
    ACE_OS::free(out);
    return r;
}

bool Decode(const std::string &in, std::string &out)
{
    // An arbitrary marker that shows whether a failed decode wrote to the length.
    unsigned n = 12345;
    unsigned char *p = COrxBase64::decode(reinterpret_cast<const unsigned char *>(in.c_str()), &n);
    if (!p) {
        EXPECT_EQ(n, 12345u); // untouched on failure
        return false;
    }
    // length() is an upper bound on the decoded size including the NUL, computed from the encoded
    // text.
    EXPECT_LE(n + 1, COrxBase64::length(reinterpret_cast<const unsigned char *>(in.c_str())));
    EXPECT_EQ(p[n], '\0');
    out.assign(reinterpret_cast<char *>(p), n);
    ACE_OS::free(p);
    return true;
}

std::string RunBase64Tool(const std::string &data)
{
    std::string path = ::testing::TempDir() + "b64_in.bin";
    // The temporary stream is closed at the end of this statement, so the data is on file before
    // the command reads it.
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    // Wrapping at 72 characters matches the encoder's lines of 54 input bytes.
    std::string cmd = "base64 -w 72 '" + path + "'";
    FILE *f = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    pclose(f);
    return out;
}
} // namespace

TEST(OrxBase64, EncodeExamples)
{
    EXPECT_EQ(Encode("abc", false), "YWJj");
    EXPECT_EQ(Encode("a", false), "YQ==");
    EXPECT_EQ(Encode("", true), "");
    // 54 bytes make 72 characters plus a line break. One more byte adds "eA==" and its own break:
    // 73 + 4 + 1 = 78.
    EXPECT_EQ(Encode(std::string(54, 'x'), true).size(), 73u);
    std::string e55 = Encode(std::string(55, 'x'), true);
    ASSERT_EQ(e55.size(), 78u);
    EXPECT_EQ(e55.substr(72), "\neA==\n");
    EXPECT_EQ(Encode(std::string(300, 'x'), false).find('\n'), std::string::npos);
    unsigned n = 7;
    // Null input returns null and leaves the length alone.
    EXPECT_EQ(COrxBase64::encode(nullptr, 3, &n, true), nullptr);
    EXPECT_EQ(n, 7u);
}

TEST(OrxBase64, MatchesCoreutilsOnRandomInput)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(42);
    // The lengths cover each padding case and both sides of a full line.
    for (unsigned len : {1u, 2u, 3u, 53u, 54u, 55u, 107u, 108u, 1000u, 4096u}) {
        std::string data(len, '\0');
        for (auto &c : data)
            c = static_cast<char>(rng());
        std::string ours = Encode(data, true);
        EXPECT_EQ(ours, RunBase64Tool(data)) << len;
        std::string back;
        ASSERT_TRUE(Decode(ours, back));
        EXPECT_EQ(back, data);
    }
}

TEST(OrxBase64, DecodeTable)
{
    // Characters outside the alphabet are skipped, but symbols that do not complete a group of
    // four make the decode fail. Empty text succeeds with an empty, non-null result.
    struct Case { const char *in; bool ok; const char *want; } cases[] = {
        {"YWJj", true, "abc"},   {"YQ==", true, "a"},       {"YWI=", true, "ab"},
        {"YW Jj", true, "abc"},  {"YWJj*YWJj", true, "abc"}, {"", true, ""},
        {"YWJjY", false, ""},    {"YWJ", false, ""},         {"Y=", false, ""},
        {"YWJj\nYWJj\n", true, "abcabc"},
    };
    for (auto &c : cases) {
        std::string out;
        EXPECT_EQ(Decode(c.in, out), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(out, c.want) << c.in;
        }
    }
    EXPECT_EQ(COrxBase64::decode(nullptr, nullptr), nullptr);
}
