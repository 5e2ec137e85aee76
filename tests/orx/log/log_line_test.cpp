// The pieces of a log line: grade texts, file names without folders, the length cut, the
// escaping of line breaks, the mask a secret shows as and the masking of an address.
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_block.h"
#include "orx/log/orx_log_mask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(LogLine, GradeTexts)
{
    const char *expect[] = {"ERROR", "ERROR", "WARNING", "INFO", "FINE", "OFF", "OFF"};
    for (int g = 0; g <= 6; ++g)
        EXPECT_STREQ(GetLogInformation(static_cast<LOG_GRADE>(g)), expect[g]) << g;
    EXPECT_STREQ(GetLogInformation(static_cast<LOG_GRADE>(-1)), "OFF");
}

TEST(LogLine, ASecretShowsNothingOfItself)
{
    const std::string token = "8c1f0e5b2a7d4c96b3e1f0a2d5c7b9e4";
    EXPECT_STREQ(LogMaskedSecret(token.c_str()), "***");
    EXPECT_STREQ(LogMaskedSecret(token.c_str(), 1), "***");
    EXPECT_STREQ(LogMaskedSecret("x"), "***");
    // None given: the line says so.
    EXPECT_STREQ(LogMaskedSecret(""), "");
    EXPECT_STREQ(LogMaskedSecret(nullptr), "");
    EXPECT_STREQ(LogMaskedSecret(token.c_str(), 0), "");
}

TEST(LogLine, AnAddressShowsItsKindButNoKeyOrUser)
{
    const std::string key = "8c1f0e5b2a7d4c96b3e1f0a2d5c7b9e4";
    const struct {
        std::string in, out;
    } cases[] = {
        {"rtsp://127.0.0.1:8554/records/" + key, "rtsp://127.0.0.1:8554/records/***"},
        {"rtsp://127.0.0.1:8554/records/" + key + "/trackID=0", "rtsp://127.0.0.1:8554/records/***"},
        {"rtsp://admin:secret@10.1.2.3:554/live", "rtsp://***@10.1.2.3:554/live"},
        {"rtsp://u:p?w@d@h/a/b", "rtsp://***@h/a/***"},
        {"rtsp://h/enc?qznsec=" + key + "&a=1", "rtsp://h/enc?***"},
        {"rtsp://h/enc;qznsec=" + key, "rtsp://h/enc;***"},
        {"http://h:80?token=" + key + "#f", "http://h:80?***"},
        {"http://h/a#" + key, "http://h/a#***"},
        {"rtc://127.0.0.1:9000/court/" + key, "rtc://127.0.0.1:9000/court/***"},
        {"rtsp://[::1]:8554/records/" + key, "rtsp://[::1]:8554/records/***"},
        {"rtsp://u:p@[fe80::1%25eth0]:554/records/" + key, "rtsp://***@[fe80::1%25eth0]:554/records/***"},
        // Nothing behind the first segment: nothing to hide.
        {"rtsp://h:1/records/", "rtsp://h:1/records/"},
        {"rtsp://h:1", "rtsp://h:1"},
        {"rtsp://host/path@x", "rtsp://host/path@x"},
        // No scheme: a path, a host and its path, an IPv6 host.
        {"/records/" + key, "/records/***"},
        {"127.0.0.1:8554/records/" + key, "127.0.0.1:8554/records/***"},
        {"[::1]:8554/records/" + key, "[::1]:8554/records/***"},
        {"user:pw@host/records/" + key, "***@host/records/***"},
        // Addresses inside a line; the words around them stay.
        {"DESCRIBE rtsp://u:p@h/records/" + key + " RTSP/1.0", "DESCRIBE rtsp://***@h/records/*** RTSP/1.0"},
        {"RTP-Info: url=rtsp://h/records/" + key + "/trackID=0;seq=1,url=rtsp://h/records/" + key + "/trackID=1",
         "RTP-Info: url=rtsp://h/records/***"},
        {"GET /records/" + key + ".mp4?token=t HTTP/1.1", "GET /records/*** HTTP/1.1"},
        {"url[rtsp://h/records/" + key + "].", "url[rtsp://h/records/***]."},
        {"{\"strPlaybackUrl\":\"rtsp://h/records/" + key + "\"}", "{\"strPlaybackUrl\":\"rtsp://h/records/***\"}"},
        {"server 127.0.0.1:8554/records/" + key + " up", "server 127.0.0.1:8554/records/*** up"},
        {"Transport: RTP/AVP/TCP;unicast;interleaved=0-1", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1"},
        {"Content-Type: application/sdp", "Content-Type: application/sdp"},
        {"RTSP/1.0 404 Not Found", "RTSP/1.0 404 Not Found"},
        {"no address here", "no address here"},
        {"", ""},
        // Broken schemes hide what follows them all the same.
        {"1tsp://h/records/" + key, "1tsp://***"},
        {"rtsp:/h/records/" + key, "rtsp:/h/***"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(LogMaskedUrl(c.in.c_str()).c_str(), c.out.c_str()) << c.in;
        EXPECT_STREQ(LogMaskedUrl(c.in.data(), c.in.size()).c_str(), c.out.c_str()) << c.in;
    }
    EXPECT_STREQ(LogMaskedUrl(nullptr).c_str(), "");
    EXPECT_STREQ(LogMaskedUrl(nullptr, 5).c_str(), "");

    // A long text is read up to the cap: the address it ends in is masked, the rest left out.
    std::string longText(kLogUrlTextCap - 40, 'x');
    longText += " rtsp://h/records/" + key + std::string(10000, 'k');
    const COrxString shown = LogMaskedUrl(longText.data(), longText.size());
    EXPECT_EQ(std::string(shown.c_str()), std::string(kLogUrlTextCap - 40, 'x') + " rtsp://h/records/***...");
}

TEST(LogLine, FileNameWithoutFolder)
{
    const struct {
        const char *path, *name;
    } cases[] = {{"foo.cpp", "foo.cpp"},
                 {"x/foo.cpp", "foo.cpp"},
                 {"c:\\src\\x\\foo.cpp", "foo.cpp"},
                 {"/work/src/orx/a\\b/c.cpp", "c.cpp"},
                 {"dir\\", ""},
                 {"dir/", ""},
                 {"", ""}};
    for (const auto &c : cases)
        EXPECT_STREQ(GetNoPathFileName(c.path, static_cast<unsigned>(std::strlen(c.path))), c.name) << c.path;
    // The scan stops at index 1: a leading separator alone is kept.
    EXPECT_STREQ(GetNoPathFileName("/foo.cpp", 8), "/foo.cpp");
    EXPECT_STREQ(GetNoPathFileName(nullptr, 0), "");
}

unsigned Format(char *out, unsigned prefixLen, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
unsigned Format(char *out, unsigned prefixLen, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    unsigned n = OrxLogBlock::FormatLineV(out, prefixLen, fmt, ap);
    va_end(ap);
    return n;
}

TEST(LogLine, CutAndEscape)
{
    char out[OrxLogBlock::LINE_TEXT];
    const struct {
        std::string prefix, text, line;
    } cases[] = {
        {"", "abc", "abc\r\n"},
        {"P: ", "", "P: \r\n"},
        {"P: ", "a\rb\nc", "P: a\\rb\\nc\r\n"},
        {"", std::string(5000, 'z'), std::string(4092, 'z') + "\r\n"},
        {std::string(4000, 'p'), std::string(200, 'z'), std::string(4000, 'p') + std::string(92, 'z') + "\r\n"},
        // Escapes count against the limit and are never split.
        {"", std::string(4091, 'z') + "\n", std::string(4091, 'z') + "\r\n"},
        {"", std::string(4090, 'z') + "\nz", std::string(4090, 'z') + "\\n\r\n"},
        {"", std::string(3000, '\n'), [] {
             std::string s;
             for (int i = 0; i < 2046; ++i)
                 s += "\\n";
             return s + "\r\n";
         }()},
    };
    for (const auto &c : cases) {
        std::memset(out, 'X', sizeof out);
        std::memcpy(out, c.prefix.data(), c.prefix.size());
        unsigned n = Format(out, static_cast<unsigned>(c.prefix.size()), "%s", c.text.c_str());
        EXPECT_EQ(std::string(out, n), c.line) << c.text.size();
        EXPECT_LE(n, 4094u);
    }
}

} // namespace
