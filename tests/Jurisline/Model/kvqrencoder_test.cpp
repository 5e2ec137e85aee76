// KVQrEncoder: segmentation, bit counts and version choice; the standard's tables against the
// properties the standard fixes and against libqrencode's capacities; format and version
// information read back from every version and level; the mask choice against a penalty
// computed here; symbols drawn as the settings dialog draws them, decoded by zbarimg.
#include <gtest/gtest.h>

#include <qrencode.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Jurisline/Model/KVQrEncoder.h"
#include "Jurisline/Model/qr_png.h"
#include "Jurisline/Model/qr_symbol_check.h"
#include "support/orx_test_workroot.h"

namespace {

using Mode = KVQrEncoder::Mode;

std::string Repeat(const std::string &unit, size_t length)
{
    std::string s;
    while (s.size() < length)
        s += unit;
    s.resize(length);
    return s;
}

// An address of exactly length bytes, as the settings dialog shows them.
std::string Url(size_t length)
{
    std::string s = "https://court.example.org:8443/hearing/" + Repeat("join?room=4711&seat=b12/", length);
    s.resize(length);
    return s;
}

bool Encode(KVQrEncoder &qr, int level, int version, bool larger, int mask, const std::string &text)
{
    return qr.encodeData(level, version, larger, mask, text.data(), static_cast<int>(text.size()));
}

// The penalty of a finished symbol by the four rules, written plainly.
int Penalty(const KVQrEncoder &qr)
{
    const int n = qr.m_nSymbolSize;
    int score = 0;
    for (int pass = 0; pass < 2; ++pass) {  // columns, then rows
        for (int a = 0; a < n; ++a) {
            auto at = [&](int b) { return b < 0 || b >= n ? 0 : (pass == 0 ? qr.m_byModules[a][b] : qr.m_byModules[b][a]); };
            for (int b = 0; b < n;) {
                int e = b;
                while (e < n && at(e) == at(b))
                    ++e;
                if (e - b >= 5)
                    score += e - b - 2;
                b = e;
            }
            static const int kFinder[7] = {1, 0, 1, 1, 1, 0, 1};
            for (int j = 0; j + 7 <= n; ++j) {
                bool hit = at(j - 1) == 0 && at(j + 7) == 0;
                for (int k = 0; k < 7 && hit; ++k)
                    hit = at(j + k) == kFinder[k];
                if (hit && ((at(j - 2) | at(j - 3) | at(j - 4)) == 0 || (at(j + 8) | at(j + 9) | at(j + 10)) == 0))
                    score += 40;
            }
        }
    }
    int light = 0;
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            light += qr.m_byModules[x][y] == 0;
            if (x + 1 < n && y + 1 < n && qr.m_byModules[x][y] == qr.m_byModules[x + 1][y] &&
                qr.m_byModules[x][y] == qr.m_byModules[x][y + 1] && qr.m_byModules[x][y] == qr.m_byModules[x + 1][y + 1])
                score += 3;
        }
    }
    const int p = 100 * light / (n * n);
    return score + 10 * ((p > 50 ? p - 50 : 50 - p) / 5);
}

// What zbarimg reads from the PNG files, each symbol's bytes as they are (binary mode), or the
// symbols' texts one per line (text mode, for several files at once).
std::string Zbar(const std::vector<std::string> &files, bool binary)
{
    std::string cmd = "zbarimg --nodbus --quiet --raw";
    if (binary)
        cmd += " -Sbinary";
    for (const std::string &f : files)
        cmd += " '" + f + "'";
    cmd += " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::string out;
    if (!pipe)
        return out;
    char buf[8192];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe.get())) > 0)
        out.append(buf, got);
    return out;
}

bool HaveZbar() { return std::system("command -v zbarimg >/dev/null 2>&1") == 0; }

// The version libqrencode picks: whole bytes in 8-bit mode when the text holds a zero byte,
// else its own segmentation with the hint.
int QrencodeVersion(const std::string &text, int level, QRencodeMode hint)
{
    QRcode *code = text.find('\0') != std::string::npos
                       ? QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char *>(text.data()), 0,
                                           static_cast<QRecLevel>(level))
                       : QRcode_encodeString(text.c_str(), 0, static_cast<QRecLevel>(level), hint, 1);
    if (!code)
        return 0;
    const int v = code->version;
    QRcode_free(code);
    return v;
}

struct Segment {
    Mode mode;
    int length;
};

std::vector<Segment> SegmentsOf(const KVQrEncoder &qr)
{
    std::vector<Segment> s;
    for (int i = 0; i < qr.segmentCount(); ++i)
        s.push_back({qr.segmentMode(i), qr.segmentLength(i)});
    return s;
}

std::string Describe(const std::vector<Segment> &segments)
{
    static const char *kNames[4] = {"numeric", "alnum", "byte", "kanji"};
    std::string s;
    for (const Segment &g : segments)
        s += std::string(kNames[g.mode]) + ":" + std::to_string(g.length) + " ";
    return s;
}

} // namespace

// Classification, the two merging passes and the bit count of the stream, with the version
// each text takes at its level.
TEST(KVQrEncoderSegments, TextsSplitIntoTheCheapestSegmentsAndTheirBitsChooseTheVersion)
{
    struct Case {
        const char *name;
        std::string text;
        int level;
        std::vector<Segment> segments;
        int bits;
        int version;
    };
    const Case cases[] = {
        {"eleven letters and a space at M", "HELLO WORLD", 1, {{Mode::ModeAlphanumeric, 11}}, 74, 1},
        {"the same at H", "HELLO WORLD", 3, {{Mode::ModeAlphanumeric, 11}}, 74, 2},
        {"ten digits", "0123456789", 1, {{Mode::ModeNumeric, 10}}, 4 + 10 + 30 + 4, 1},
        {"two letters then two digits join", "AB12", 1, {{Mode::ModeAlphanumeric, 4}}, 35, 1},
        {"one Kanji character", "\x88\x9F", 1, {{Mode::ModeKanji, 2}}, 4 + 8 + 13, 1},
        {"Kanji run stays Kanji", Repeat("\x93\xFA\x96\x7B", 40), 1, {{Mode::ModeKanji, 40}}, 4 + 8 + 13 * 20, 3},
        {"a short Kanji pair between letters goes to bytes", "\x88\x9F" "AB\x93\xFA\x96\x7B", 1, {{Mode::ModeByte, 8}}, 4 + 8 + 64, 1},
        {"lower case is byte data", "hello", 0, {{Mode::ModeByte, 5}}, 4 + 8 + 40, 1},
        {"a long digit run stays numeric inside byte data", "id=" + Repeat("7", 30) + "x", 1,
         {{Mode::ModeByte, 3}, {Mode::ModeNumeric, 30}, {Mode::ModeByte, 1}}, 36 + 114 + 20, 2},
        {"a short digit run joins the byte data", "id=12x", 1, {{Mode::ModeByte, 6}}, 4 + 8 + 48, 1},
        {"letters and digits alternate into one alphanumeric segment", Repeat("A1", 40), 1,
         {{Mode::ModeAlphanumeric, 40}}, 4 + 9 + 220, 3},
        {"a long digit run stays numeric beside letters", "ROOM" + Repeat("5", 20), 1,
         {{Mode::ModeAlphanumeric, 4}, {Mode::ModeNumeric, 20}}, 4 + 9 + 22 + 4 + 10 + 60 + 7, 1},
        {"a digit beside byte data joins it", "room5", 1, {{Mode::ModeByte, 5}}, 4 + 8 + 40, 1},
        {"a digit between byte runs joins both into one", "ab1cd", 1, {{Mode::ModeByte, 5}}, 4 + 8 + 40, 1},
        {"a letter before digits joins the byte data before it", "abcD123456", 1,
         {{Mode::ModeByte, 4}, {Mode::ModeNumeric, 6}}, 44 + 34, 1},
        {"a letter after digits joins the byte data after it", "123456Dabc", 1,
         {{Mode::ModeNumeric, 6}, {Mode::ModeByte, 4}}, 34 + 44, 1},
        {"alternating runs fold into the alphanumeric segment before them", "AB1CD2EF", 1,
         {{Mode::ModeAlphanumeric, 8}}, 4 + 9 + 44, 1},
    };
    KVQrEncoder qr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Encode(qr, c.level, 0, false, -1, c.text));
        EXPECT_EQ(Describe(SegmentsOf(qr)), Describe(c.segments));
        EXPECT_EQ(qr.dataBitCount(), c.bits);
        EXPECT_EQ(qr.m_nVersion, c.version);
        EXPECT_EQ(qrtest::CheckSymbol(qr), "");
    }
}

// A given version is kept when the text fits, grows only when allowed, and the stream is
// written with the count indicators of the group the symbol belongs to.
TEST(KVQrEncoderVersion, GivenVersionsAreKeptGrownOrRefused)
{
    const std::string needs5 = Repeat("abcdefgh", 80);  // 84 bytes fit version 5 at M, 62 version 4
    struct Case {
        const char *name;
        std::string text;
        int version;
        bool larger;
        int expect;  // 0: the call fails
        int bits;
    };
    const Case cases[] = {
        {"smallest that holds", needs5, 0, false, 5, 4 + 8 + 640},
        {"too small, may not grow", needs5, 3, false, 0, 0},
        {"too small, grows to the smallest that holds", needs5, 3, true, 5, 4 + 8 + 640},
        {"larger than needed is kept", needs5, 8, false, 8, 4 + 8 + 640},
        {"a version of the middle group writes 16-bit byte counts", needs5, 12, false, 12, 4 + 16 + 640},
        {"growing out of the first group", Repeat("abcdefgh", 300), 3, true, 13, 4 + 16 + 2400},
        {"the last group", needs5, 27, false, 27, 4 + 16 + 640},
    };
    KVQrEncoder qr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool ok = Encode(qr, 1, c.version, c.larger, -1, c.text);
        ASSERT_EQ(ok, c.expect != 0);
        if (!ok)
            continue;
        EXPECT_EQ(qr.m_nVersion, c.expect);
        EXPECT_EQ(qr.m_nSymbolSize, 4 * c.expect + 17);
        EXPECT_EQ(qr.dataBitCount(), c.bits);
        EXPECT_EQ(qrtest::CheckSymbol(qr), "");
    }
}

// The version-40 limits at L hold, one more byte or digit fails in every group; empty texts
// and (in release builds) arguments out of range fail; a length of 0 reads to the zero byte.
TEST(KVQrEncoderVersion, LimitsEmptyTextsAndLengthsFromTheZeroByte)
{
    KVQrEncoder qr;
    EXPECT_TRUE(Encode(qr, 0, 0, false, -1, Repeat("abcdefghij", 2953)));
    EXPECT_EQ(qr.m_nVersion, 40);
    EXPECT_FALSE(Encode(qr, 0, 0, false, -1, Repeat("abcdefghij", 2954)));
    EXPECT_EQ(qr.dataBitCount(), -1);
    EXPECT_TRUE(Encode(qr, 0, 0, false, -1, Repeat("0123456789", 7089)));
    EXPECT_EQ(qr.m_nVersion, 40);
    EXPECT_EQ(qr.dataBitCount(), KVQrEncoder::kMaxStreamBits);
    EXPECT_FALSE(Encode(qr, 0, 0, false, -1, Repeat("0123456789", 7090)));
    EXPECT_FALSE(Encode(qr, 0, 0, false, -1, Repeat("0123456789", 100000)));
    EXPECT_TRUE(Encode(qr, 0, 0, false, -1, Repeat("ABC:/", 4296)));
    EXPECT_FALSE(Encode(qr, 0, 0, false, -1, Repeat("ABC:/", 4297)));
    EXPECT_FALSE(Encode(qr, 3, 0, false, -1, Repeat("abcdefghij", 1274)));  // 1276 codewords at H
    EXPECT_TRUE(Encode(qr, 3, 0, false, -1, Repeat("abcdefghij", 1273)));

    EXPECT_FALSE(qr.encodeData(1, 0, false, -1, "", 0));
    EXPECT_FALSE(qr.encodeData(1, 0, false, -1, "\0abc", 0));
    EXPECT_FALSE(qr.encodeData(1, 0, false, -1, nullptr, 5));
    ASSERT_TRUE(qr.encodeData(1, 0, false, -1, "AB12\0zz", 0));
    EXPECT_EQ(qr.segmentLength(0), 4);
    EXPECT_EQ(qr.segmentCount(), 1);
    ASSERT_TRUE(qr.encodeData(1, 0, false, -1, "AB12\0zz", -3));
    EXPECT_EQ(qr.segmentCount(), 1);
    ASSERT_TRUE(qr.encodeData(1, 0, false, -1, "AB12\0zz", 7));  // the zero byte is data
    EXPECT_EQ(qr.segmentMode(0), Mode::ModeByte);
    EXPECT_EQ(qr.segmentLength(0), 7);
#ifdef NDEBUG
    EXPECT_FALSE(qr.encodeData(4, 0, false, -1, "A", 1));
    EXPECT_FALSE(qr.encodeData(-1, 0, false, -1, "A", 1));
    EXPECT_FALSE(qr.encodeData(1, 41, false, -1, "A", 1));
    EXPECT_FALSE(qr.encodeData(1, -1, false, -1, "A", 1));
    EXPECT_FALSE(qr.encodeData(1, 0, false, 8, "A", 1));
    EXPECT_FALSE(qr.encodeData(1, 0, false, -2, "A", 1));
#endif
}

// Total codewords from the symbol's geometry; the block structure adds up and no block is
// longer than the work area; GF(256) and every generator checked by arithmetic done here.
TEST(KVQrEncoderTables, TablesHoldThePropertiesTheStandardFixes)
{
    auto gfMul = [](int a, int b) {
        int r = 0;
        for (; b; b >>= 1, a = (a << 1) ^ ((a & 0x80) ? 0x11D : 0))
            if (b & 1)
                r ^= a;
        return r & 0xFF;
    };
    int x = 1;
    for (int e = 0; e < 255; ++e, x = gfMul(x, 2)) {
        ASSERT_EQ(KVQrTables::gfExp(e), x) << e;
        ASSERT_EQ(KVQrTables::gfLog(static_cast<uint8_t>(x)), e);
    }
    EXPECT_EQ(x, 1);  // 2 generates the whole group

    for (int v = 1; v <= 40; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        const int size = 4 * v + 17;
        int centres[7];
        const int n = KVQrTables::alignmentCentres(v, centres);
        const int patterns = n == 0 ? 0 : n * n - 3;
        const int onTiming = n == 0 ? 0 : 2 * (n - 2);  // alignment patterns crossing a timing line
        int modules = size * size - 3 * 64 - 2 * (size - 16) - 25 * patterns + 5 * onTiming - 31;
        if (v >= 7)
            modules -= 36;
        EXPECT_EQ(KVQrTables::totalCodewords(v), modules / 8);
        if (v >= 2) {
            EXPECT_EQ(n, v / 7 + 2);
            EXPECT_EQ(centres[0], 6);
            EXPECT_EQ(centres[n - 1], size - 7);
            for (int i = 2; i < n; ++i) {
                EXPECT_EQ(centres[i] - centres[i - 1], centres[n - 1] - centres[n - 2]);
                EXPECT_EQ((centres[i] - centres[i - 1]) % 2, 0);
            }
        } else {
            EXPECT_EQ(n, 0);
        }
        for (int level = 0; level < 4; ++level) {
            const int total = KVQrTables::totalCodewords(v);
            const int blocks = KVQrTables::blockCount(v, level);
            const int ec = KVQrTables::ecCodewordsPerBlock(v, level);
            EXPECT_EQ(KVQrTables::dataCodewords(v, level) + blocks * ec, total);
            EXPECT_LE((total + blocks - 1) / blocks, KVQrEncoder::kMaxBlockCodewords);
            EXPECT_LE(KVQrTables::dataCodewords(v, level), KVQrEncoder::kMaxDataCodewords);
            if (level > 0) {
                EXPECT_LT(KVQrTables::dataCodewords(v, level), KVQrTables::dataCodewords(v, level - 1));
            }
            const uint8_t *g = KVQrTables::generator(ec);
            ASSERT_NE(g, nullptr) << ec;
            EXPECT_EQ(g[0], 1);
            for (int root = 0; root <= ec; ++root) {
                int value = 0;
                const int a = KVQrTables::gfExp(root);
                for (int i = 0; i <= ec; ++i)
                    value = gfMul(value, a) ^ g[i];
                if (root < ec) {
                    EXPECT_EQ(value, 0) << "degree " << ec << " root alpha^" << root;
                } else {
                    EXPECT_NE(value, 0) << "degree " << ec << " has a root too many";
                }
            }
        }
    }
    EXPECT_EQ(KVQrTables::totalCodewords(40), KVQrEncoder::kMaxCodewords);
    EXPECT_EQ(KVQrTables::dataCodewords(40, 0), KVQrEncoder::kMaxDataCodewords);
}

// For every version and level: the most digits that version holds (found with our encoder)
// is what libqrencode fits in it too; the symbol's format and version information decode with
// the BCH codes; and zbarimg reads every symbol back.
TEST(KVQrEncoderSymbols, EveryVersionAndLevelHoldsItsCapacityAndReadsBack)
{
    KVQrEncoder qr;
    orxtest::TempDir dir("qrcap");
    std::vector<std::string> files;
    std::string expected;
    for (int v = 1; v <= 40; ++v) {
        for (int level = 0; level < 4; ++level) {
            SCOPED_TRACE("version " + std::to_string(v) + " level " + std::to_string(level));
            // Largest digit count that gives v: a bisection over the encoder's choice.
            int lo = 1, hi = KVQrEncoder::kMaxTextBytes + 1;
            while (hi - lo > 1) {
                const int mid = (lo + hi) / 2;
                (Encode(qr, level, 0, false, 0, Repeat("31415926535", mid)) && qr.m_nVersion <= v) ? lo = mid : hi = mid;
            }
            const std::string digits = Repeat("31415926535", lo);
            EXPECT_EQ(QrencodeVersion(digits, level, QR_MODE_8), v);
            if (v < 40) {
                EXPECT_EQ(QrencodeVersion(Repeat("31415926535", lo + 1), level, QR_MODE_8), v + 1);
            }
            const int mask = (v + level) % 8;
            ASSERT_TRUE(Encode(qr, level, 0, false, mask, digits));
            ASSERT_EQ(qr.m_nVersion, v);
            EXPECT_EQ(qrtest::CheckSymbol(qr), "");
            const qrtest::FormatRead f = qrtest::ReadFormat(qr);
            EXPECT_EQ(f.level, level);
            EXPECT_EQ(f.mask, mask);
            files.push_back(dir / ("v" + std::to_string(v) + "_" + std::to_string(level) + ".png"));
            ASSERT_TRUE(qrtest::WriteSymbolPng(qr, files.back(), 3));
            expected += digits + "\n";
        }
    }
    if (!HaveZbar())
        GTEST_SKIP() << "zbarimg not installed";
    const std::string got = Zbar(files, false);
    // One line per file, in order: the first that differs names its symbol.
    size_t at = 0, gotAt = 0;
    for (const std::string &f : files) {
        const size_t end = expected.find('\n', at), gotEnd = got.find('\n', gotAt);
        ASSERT_NE(gotEnd, std::string::npos) << "no more symbols read from " << f;
        ASSERT_EQ(got.substr(gotAt, gotEnd - gotAt), expected.substr(at, end - at)) << f;
        at = end + 1;
        gotAt = gotEnd + 1;
    }
}

// Texts of every kind, every level and every mask, drawn as the settings dialog draws them,
// read back by zbarimg byte for byte; the version is never larger than libqrencode's for the
// same level unless this table says why.
TEST(KVQrEncoderSymbols, ZbarReadsBackEveryTextExactly)
{
    if (!HaveZbar())
        GTEST_SKIP() << "zbarimg not installed";
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += static_cast<char>(b);
    struct Case {
        const char *name;
        std::string text;
        int level;
        int mask;
        QRencodeMode hint;
        int extraVersions;  // versions above libqrencode's that our segmentation costs
    };
    const Case cases[] = {
        {"url 20", Url(20), 2, -1, QR_MODE_8, 0},
        {"url 60", Url(60), 2, -1, QR_MODE_8, 0},
        {"url 300", Url(300), 2, -1, QR_MODE_8, 0},
        {"url 60 at L", Url(60), 0, -1, QR_MODE_8, 0},
        {"url 60 at M", Url(60), 1, -1, QR_MODE_8, 0},
        {"url 60 at H", Url(60), 3, -1, QR_MODE_8, 0},
        {"digits", Repeat("0123456789", 1000), 1, -1, QR_MODE_8, 0},
        {"digits and letters", Repeat("CASE2024/0815-A:", 500), 2, -1, QR_MODE_8, 0},
        {"every byte value", allBytes, 1, -1, QR_MODE_8, 0},
        {"Shift JIS Kanji", Repeat("\x93\xFA\x96\x7B\x8D\xD9\x94\xBB", 120), 3, -1, QR_MODE_KANJI, 0},
        {"bytes at the version-40 limit", Repeat("abcdefghij", 2953), 0, -1, QR_MODE_8, 0},
        {"digits at the version-40 limit", Repeat("9876543210", 7089), 0, -1, QR_MODE_8, 0},
        {"mask 0", Url(60), 2, 0, QR_MODE_8, 0},
        {"mask 1", Url(60), 2, 1, QR_MODE_8, 0},
        {"mask 2", Url(60), 2, 2, QR_MODE_8, 0},
        {"mask 3", Url(60), 2, 3, QR_MODE_8, 0},
        {"mask 4", Url(60), 2, 4, QR_MODE_8, 0},
        {"mask 5", Url(60), 2, 5, QR_MODE_8, 0},
        {"mask 6", Url(60), 2, 6, QR_MODE_8, 0},
        {"mask 7", Url(60), 2, 7, QR_MODE_8, 0},
    };
    KVQrEncoder qr;
    orxtest::TempDir dir("qrzbar");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Encode(qr, c.level, 0, false, c.mask, c.text));
        EXPECT_EQ(qrtest::CheckSymbol(qr), "");
        if (c.mask >= 0) {
            EXPECT_EQ(qr.m_nMask, c.mask);
        }
        const std::string png = dir / "symbol.png";
        ASSERT_TRUE(qrtest::WriteSymbolPng(qr, png));
        const std::string got = Zbar({png}, true);
        EXPECT_EQ(got.size(), c.text.size());
        EXPECT_TRUE(got == c.text) << "first difference at byte "
                                   << std::mismatch(got.begin(), got.end(), c.text.begin(), c.text.end()).first - got.begin();
        const int theirs = QrencodeVersion(c.text, c.level, c.hint);
        ASSERT_GT(theirs, 0);
        EXPECT_LE(qr.m_nVersion, theirs + c.extraVersions) << Describe(SegmentsOf(qr));
    }
}

// Mask -1 weighs every mask as the penalty written plainly here does, takes the lowest, the lower
// number on a tie, and builds the same symbol that mask builds when given.
TEST(KVQrEncoderMask, ChoiceHasTheLowestPenaltyAndTiesGoToTheLowerMask)
{
    struct Case {
        const char *name;
        std::string text;
        int level;
        bool tie;  // two masks share the lowest penalty
    };
    const Case cases[] = {
        {"url 60 at Q", Url(60), 2, false},
        {"hello at M", "HELLO WORLD", 1, false},
        {"digits at L", Repeat("0123456789", 300), 0, false},
        {"version 40", Repeat("abcdefghij", 2900), 0, false},
        {"masks 4 and 7 tie", "TKT", 0, true},
    };
    KVQrEncoder qr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int penalties[8];
        std::vector<uint8_t> symbols[8];
        for (int m = 0; m < 8; ++m) {
            ASSERT_TRUE(Encode(qr, c.level, 0, false, m, c.text));
            penalties[m] = Penalty(qr);
            for (int x = 0; x < qr.m_nSymbolSize; ++x)
                symbols[m].insert(symbols[m].end(), qr.m_byModules[x], qr.m_byModules[x] + qr.m_nSymbolSize);
        }
        int best = 0, ties = 0;
        for (int m = 1; m < 8; ++m)
            if (penalties[m] < penalties[best])
                best = m;
        for (int m = 0; m < 8; ++m)
            ties += penalties[m] == penalties[best];
        EXPECT_EQ(ties > 1, c.tie) << "the table's text no longer shows the case";
        ASSERT_TRUE(Encode(qr, c.level, 0, false, -1, c.text));
        for (int m = 0; m < 8; ++m)
            EXPECT_EQ(qr.maskPenalty(m), penalties[m]) << "mask " << m;
        EXPECT_EQ(qr.m_nMask, best);
        std::vector<uint8_t> chosen;
        for (int x = 0; x < qr.m_nSymbolSize; ++x)
            chosen.insert(chosen.end(), qr.m_byModules[x], qr.m_byModules[x] + qr.m_nSymbolSize);
        EXPECT_TRUE(chosen == symbols[best]);
    }
}
