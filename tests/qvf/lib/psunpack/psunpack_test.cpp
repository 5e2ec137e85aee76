// psunpack: program streams that ffmpeg makes (MPEG-1 "mpeg" and MPEG-2 "vob" system layers,
// with and without a stream map) fed one pack per call give the elementary streams that
// ffmpeg's own demuxer gives; truncated packs are dropped alone; bare PES packets of a
// transport stream; malformed units are skipped without reading past them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qvf/lib/psunpack/psunpack.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"

namespace {

// Keeps the output in two forms: the joined streams for comparison with ffmpeg's files, and one
// video unit and stamp per callback to show where the unpacker separates access units.
struct Collector : EsFrameHandler {
    std::string video, audio;
    std::vector<std::string> videoUnits;
    std::vector<uint32_t> videoStamps, audioStamps;
    std::vector<std::pair<uint32_t, uint32_t>> types;
    int OnEsFrameCallback(uint32_t ts, char *data, uint32_t length, uint32_t media,
                          uint32_t reserved) override
    {
        EXPECT_EQ(reserved, 0u);
        if (media == ES_MEDIA_VIDEO) {
            video.append(data, length);
            videoUnits.emplace_back(data, length);
            videoStamps.push_back(ts);
        } else {
            // Whatever is not marked as video counts as audio.
            audio.append(data, length);
            audioStamps.push_back(ts);
        }
        return 0;
    }
    int OnMediaTypeNotify(uint32_t id, uint32_t type) override
    {
        types.emplace_back(id, type);
        return 0;
    }
};

uint32_t Be16(const std::string &s, size_t at)
{
    // The casts to uint8_t matter where char is signed: a byte of 0x80 or more would otherwise be
    // extended to a negative number and spoil the sum.
    return (uint32_t(uint8_t(s[at])) << 8) | uint8_t(s[at + 1]);
}

size_t PackHeaderLength(const std::string &s, size_t at)
{
    // An MPEG-2 pack header has 01 as the top bits of its fifth byte and is 14 bytes long plus the
    // stuffing counted in the low three bits of byte 13. An MPEG-1 header is a fixed 12 bytes. For
    // kPack2, 0x44 selects the first form and 0xF8 means no stuffing, which gives 14.
    return (uint8_t(s[at + 4]) & 0xC0) == 0x40 ? 14 + (uint8_t(s[at + 13]) & 7) : 12;
}

// The stream cut at its pack headers, walking the units by their lengths.
std::vector<std::string> SplitPacks(const std::string &ps)
{
    std::vector<std::string> packs;
    size_t pos = 0, start = 0;
    while (pos + 4 <= ps.size()) {
        uint8_t id = uint8_t(ps[pos + 3]);
        // The first pack header sits at the start itself, so nothing is cut there; without the
        // second condition an empty piece would come first.
        if (id == 0xBA && pos > start) {
            packs.push_back(ps.substr(start, pos - start));
            start = pos;
        }
        // The end code 0xB9 has no length field and takes 4 bytes. Other units take 6 bytes plus
        // the 16-bit length, so a length of 2020 moves on by 2026.
        pos += id == 0xBA ? PackHeaderLength(ps, pos) : id == 0xB9 ? 4 : 6 + Be16(ps, pos + 4);
    }
    // No pack header follows the last pack, so it is added here, together with an end code if
    // there is one.
    packs.push_back(ps.substr(start));
    return packs;
}

// A stream map naming (type, id) pairs.
std::string StreamMap(const std::vector<std::pair<uint8_t, uint8_t>> &entries)
{
    std::string m("\x00\x00\x01\xBC", 4);
    // Counts what follows the length field: two bytes of flags, two length fields of two bytes,
    // four bytes per entry and the CRC. Two entries give 18, and the whole unit is 24 bytes.
    uint32_t length = 10 + 4 * static_cast<uint32_t>(entries.size());
    m += char(length >> 8);
    m += char(length & 0xFF);
    m += "\xE0\xFF";
    m += std::string("\x00\x00", 2);
    m += char(0);
    // Four bytes per entry, as no entry carries descriptors. The high byte above is fixed at 0, so
    // this holds up to 63 entries.
    m += char(4 * entries.size());
    for (const auto &e : entries) {
        m += char(e.first);
        m += char(e.second);
        m += std::string("\x00\x00", 2);
    }
    m += std::string("\x00\x00\x00\x00", 4); // CRC, not checked
    return m;
}

// The map goes right behind the pack header and its stuffing, so the piece still begins with a
// pack.
std::string WithStreamMap(const std::string &pack, const std::string &map)
{
    size_t h = PackHeaderLength(pack, 0);
    return pack.substr(0, h) + map + pack.substr(h);
}

// Takes the bytes by value because parsePsFrame wants a non-const pointer; the caller's string is
// not exposed to it. An empty string is passed as null.
int Feed(CPs2EsPackage &unpacker, std::string bytes)
{
    return unpacker.parsePsFrame(bytes.empty() ? nullptr : &bytes[0],
                                 static_cast<unsigned>(bytes.size()));
}

// A PES packet: MPEG-2 header with an optional PTS; length 0 writes an unbounded one.
std::string Pes(uint8_t id, const std::string &payload, long long pts = -1, bool unbounded = false)
{
    std::string h;
    if (pts >= 0) {
        // The 33-bit PTS is spread over five bytes as 3, 15 and 15 bits, each group closed by a
        // bit set to 1. A PTS of 9000 gives 21 00 01 46 51.
        h += char(0x21 | ((pts >> 29) & 0x0E));
        h += char((pts >> 22) & 0xFF);
        h += char(((pts >> 14) & 0xFE) | 1);
        h += char((pts >> 7) & 0xFF);
        h += char(((pts << 1) & 0xFE) | 1);
    }
    // Flag bytes, then the length of the optional header: 5 with a PTS, 0 without.
    std::string body = std::string("\x80") + char(pts >= 0 ? 0x80 : 0) + char(h.size()) + h + payload;
    // The length field has 16 bits, so a bounded packet must stay below 65536 bytes. A length of 0
    // leaves the end to be set by the block.
    size_t len = unbounded ? 0 : body.size();
    return std::string("\x00\x00\x01", 3) + char(id) + char(len >> 8) + char(len & 0xFF) + body;
}

const std::string kPack2("\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8", 14);

// The parameter is the name of the ffmpeg muxer that writes the clip.
class FfmpegPs : public ::testing::TestWithParam<const char *> {};

} // namespace

TEST_P(FfmpegPs, PackPerCallGivesTheEsOfFfmpegDemuxWithAndWithoutStreamMap)
{
    if (!orxtest::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    orxtest::TempDir dir;
    const std::string ps = dir / "clip.ps";
    const std::string make = "ffmpeg -nostdin -hide_banner -loglevel error -y "
                             "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 "
                             "-f lavfi -i sine=sample_rate=48000:duration=1 -c:v libx264 "
                             "-preset ultrafast -g 10 -c:a mp2 -f " + std::string(GetParam()) +
                             " " + ps;
    ASSERT_EQ(orxtest::RunCommand(make), 0);
    // The streams are copied, not encoded again, so the files hold the very bytes the unpacker
    // should recover.
    ASSERT_EQ(orxtest::RunCommand("ffmpeg -nostdin -loglevel error -y -i " + ps +
                                  " -c:v copy -f h264 " + (dir / "v.h264") + " -c:a copy -f mp2 " +
                                  (dir / "a.mp2")),
              0);
    const std::string video = orxtest::ReadFileBytes(dir / "v.h264");
    const std::string audio = orxtest::ReadFileBytes(dir / "a.mp2");
    ASSERT_GT(video.size(), 1000u);
    const std::vector<std::string> packs = SplitPacks(orxtest::ReadFileBytes(ps));
    ASSERT_GT(packs.size(), 10u);

    for (bool withMap : {false, true}) {
        SCOPED_TRACE(withMap ? "with a stream map" : "without a stream map");
        CPs2EsPackage unpacker;
        Collector out;
        unpacker.SetFrameHandler(&out);
        // In the MPEG stream type table 0x1B is H.264 and 0x03 is MPEG audio.
        const std::string map = StreamMap({{0x1B, 0xE2}, {0x03, 0xC0}});
        // The map is added to packs 0, 20, 40 and so on. The handler must still be told of each
        // stream just once, as the list of types below has two entries.
        for (size_t i = 0; i < packs.size(); ++i)
            EXPECT_EQ(Feed(unpacker, withMap && i % 20 == 0 ? WithStreamMap(packs[i], map) : packs[i]),
                      0);
        // Compared inside EXPECT_TRUE so that a failure prints two sizes and not the binary
        // streams.
        EXPECT_TRUE(out.video == video) << out.video.size() << " vs " << video.size();
        EXPECT_TRUE(out.audio == audio) << out.audio.size() << " vs " << audio.size();
        EXPECT_EQ(out.videoUnits.front().compare(0, 4, std::string("\0\0\0\1", 4)), 0);
        for (size_t i = 1; i < out.videoStamps.size(); ++i) // 90 kHz, in decode order
            EXPECT_LT(out.videoStamps[i] - out.videoStamps[0], 90000u * 2);
        if (withMap) {
            EXPECT_EQ(out.types, (std::vector<std::pair<uint32_t, uint32_t>>{{0xE2, 0x1B}, {0xC0, 0x03}}));
            EXPECT_EQ(unpacker.GetStreamType(0xE2), 0x1B);
        } else {
            EXPECT_TRUE(out.types.empty());
        }
    }

    // A truncated pack is dropped, and only that pack: every other call gives what it gave.
    CPs2EsPackage unpacker;
    Collector cut, whole;
    unpacker.SetFrameHandler(&cut);
    CPs2EsPackage reference;
    // The reference unpacker gets each pack whole and shows what every single call should add.
    reference.SetFrameHandler(&whole);
    size_t dropped = 0;
    for (size_t i = 0; i < packs.size(); ++i) {
        // The sizes before the call mark where its output begins, so the comparison covers this
        // pack alone.
        size_t cutVideo = cut.video.size(), cutAudio = cut.audio.size();
        size_t refVideo = whole.video.size(), refAudio = whole.audio.size();
        Feed(reference, packs[i]);
        // Packs 3, 10, 17 and so on are cut in half. The reference was fed the whole pack first,
        // so both unpackers stay at the same position in the stream.
        if (i % 7 == 3) {
            EXPECT_EQ(Feed(unpacker, packs[i].substr(0, packs[i].size() / 2)), -1);
            ++dropped;
            continue;
        }
        EXPECT_EQ(Feed(unpacker, packs[i]), 0);
        EXPECT_EQ(cut.video.substr(cutVideo), whole.video.substr(refVideo)) << i;
        EXPECT_EQ(cut.audio.substr(cutAudio), whole.audio.substr(refAudio)) << i;
    }
    EXPECT_GE(dropped, 3u);
    EXPECT_LT(cut.video.size() + cut.audio.size(), whole.video.size() + whole.audio.size());
}

INSTANTIATE_TEST_SUITE_P(SystemLayers, FfmpegPs, ::testing::Values("mpeg", "vob"));

TEST(PsUnpack, BarePesPacketsOfATransportStream)
{
    CPs2EsPackage unpacker;
    Collector out;
    unpacker.SetFrameHandler(&out);
    // An unbounded video PES whose unit starts with a three-byte start code.
    const std::string au = std::string("\x00\x00\x01\x65\x88\x84", 6) + std::string(3000, '\x5A');
    // The PTS is the largest that 33 bits can hold. With a length of 0 the packet runs to the end
    // of the block, so all 3006 bytes belong to the unit.
    EXPECT_EQ(Feed(unpacker, Pes(0xE0, au, 0x1FFFFFFFFLL, true)), 0);
    ASSERT_EQ(out.videoUnits.size(), 1u);
    EXPECT_EQ(out.videoUnits[0], std::string(1, '\0') + au); // widened to four bytes
    EXPECT_EQ(out.videoStamps[0], 0xFFFFFFFFu);               // 33-bit PTS cut to 32
    const std::string adts("\xFF\xF1\x50\x80\x02\x1F\xFC\x21\x00", 9);
    EXPECT_EQ(Feed(unpacker, Pes(0xC0, adts, 3600)), 0);
    EXPECT_EQ(out.audio, adts);
    EXPECT_EQ(out.audioStamps, (std::vector<uint32_t>{3600}));
    // Two access units in one call are told apart by their PTS; PES without one join the unit.
    const std::string a1("\x00\x00\x00\x01\x41\x01", 6), a2("\x00\x00\x00\x01\x41\x02", 6);
    // The first unit ends when the PTS changes to 12600, the second when the call ends. The last
    // packet has the padding id 0xBE and adds nothing to either stream.
    EXPECT_EQ(Feed(unpacker, kPack2 + Pes(0xE0, a1, 9000) + Pes(0xE0, "tail") + Pes(0xE0, a2, 12600) +
                                 Pes(0xBE, std::string(20, '\xFF'))),
              0);
    // One unit from the first call and two from this one, as the collector is not emptied in
    // between.
    ASSERT_EQ(out.videoUnits.size(), 3u);
    EXPECT_EQ(out.videoUnits[1], a1 + "tail");
    EXPECT_EQ(out.videoUnits[2], a2);
    EXPECT_EQ(out.videoStamps[1], 9000u);
    EXPECT_EQ(out.videoStamps[2], 12600u);
}

// The return value of -1 reports that something was malformed, but the intact unit in the same
// block is still delivered, whether it stands before or after the damage.
TEST(PsUnpack, MalformedUnitsAreSkippedWithoutReadingPastThem)
{
    const std::string good = Pes(0xE0, std::string("\x00\x00\x00\x01\x41\x07", 6), 1000);
    std::string badHeader = Pes(0xE0, "xyz", 5);
    // Byte 8 is the header length, behind the start code, the packet length and two flag bytes. It
    // claims 200 where the packet has 11 bytes after its length field.
    badHeader[8] = char(200); // header length beyond the packet
    std::string badMap = StreamMap({{0x1B, 0xE0}});
    // Byte 11 is the low byte of the entries' length: 127 instead of 4, in a map with 14 bytes
    // after its length field.
    badMap[11] = char(0x7F); // map length beyond the packet
    std::string mpeg1Bad("\x00\x00\x01\xC0\x00\x03\xFF\xFF\x77", 9); // no valid flag byte
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"garbage before a unit", std::string("\x12\x00\x00\x01\x09junk", 9) + good},
        {"bad PES header length", badHeader + good},
        {"stream map overrun", kPack2 + badMap + good},
        {"MPEG-1 header without flags", mpeg1Bad + good},
        {"pack header of unknown kind", std::string("\x00\x00\x01\xBA\x00\x00", 6) + good},
        {"PES longer than the block", good + Pes(0xC0, std::string(100, 'a')).substr(0, 50)},
        {"cut inside a start", good + std::string("\x00\x00\x01\xC0\x00", 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CPs2EsPackage unpacker;
        Collector out;
        unpacker.SetFrameHandler(&out);
        EXPECT_EQ(Feed(unpacker, c.bytes), -1);
        EXPECT_EQ(out.video, std::string("\x00\x00\x00\x01\x41\x07", 6));
        EXPECT_TRUE(out.audio.empty());
    }
    CPs2EsPackage lonely;
    char byte = 0;
    EXPECT_EQ(lonely.parsePsFrame(&byte, 1), -1); // no handler
    Collector out;
    lonely.SetFrameHandler(&out);
    EXPECT_EQ(lonely.parsePsFrame(nullptr, 10), -1);
    // A pack header alone is well formed: the call succeeds and delivers no unit.
    EXPECT_EQ(Feed(lonely, kPack2), 0);
    EXPECT_TRUE(out.videoUnits.empty());
}
