// The network device's byte stream cut into frames: any split of the same bytes gives the
// same frames, rests stay buffered with the room the rest of the stream still needs, and a
// reader dropped inside a delivery delivers nothing more.
#include "qvf/plugin/cryptosvc/cm_frame_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A frame of 8 + word bytes: magic, the word, then a fill byte.
std::string Frame(unsigned word, char fill)
{
    std::string f(8 + word, fill);
    f[0] = 0x06;
    f[1] = 0x51;
    f[2] = static_cast<char>(word >> 8);
    f[3] = static_cast<char>(word);
    return f;
}

struct Reader {
    CCmFrameReader reader;
    std::vector<std::string> frames;
    int Push(const std::string &bytes)
    {
        return reader.Push(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                           [this](unsigned char *f, unsigned n) {
                               frames.emplace_back(reinterpret_cast<char *>(f), n);
                               return true;
                           });
    }
};

TEST(CmFrameReader, AnySplitOfTheStreamGivesTheSameFrames)
{
    const std::string a = Frame(8, 'a'), b = Frame(40, 'b'), c = Frame(300, 'c');
    const std::string stream = a + b + c;
    struct Case {
        const char *name;
        std::vector<size_t> cuts;  // lengths of the reads; the rest in one last read
    };
    std::vector<size_t> ones(stream.size(), 1);
    const std::vector<Case> cases = {
        {"whole", {}},
        {"one byte at a time", ones},
        {"inside the first header", {5}},
        {"two and a half frames, then the rest", {a.size() + b.size() + 150}},
        {"header cut after the length word", {a.size() + 4, 3}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Reader r;
        size_t at = 0;
        for (size_t n : k.cuts) {
            ASSERT_EQ(0, r.Push(stream.substr(at, n)));
            at += n;
        }
        ASSERT_EQ(0, r.Push(stream.substr(at)));
        EXPECT_EQ((std::vector<std::string>{a, b, c}), r.frames);
        EXPECT_EQ(0u, r.reader.Buffered());
    }
}

TEST(CmFrameReader, RestsKeepTheRoomTheirFrameNeeds)
{
    Reader r;
    const std::string a = Frame(8, 'a'), b = Frame(40, 'b');
    ASSERT_EQ(0, r.Push(a.substr(0, 5)));
    EXPECT_EQ(5u, r.reader.Buffered());
    EXPECT_EQ(128u, r.reader.Capacity());  // 5 + 64, in steps of 64
    // Two and a half frames in one read: two deliveries, the half moved to the front.
    const std::string big = Frame(20000, 'z');
    ASSERT_EQ(0, r.Push(a.substr(5) + b + big.substr(0, 100)));
    EXPECT_EQ((std::vector<std::string>{a, b}), r.frames);
    EXPECT_EQ(100u, r.reader.Buffered());
    EXPECT_EQ(20032u, r.reader.Capacity());  // 20008 rounded up to 64
    ASSERT_EQ(0, r.Push(big.substr(100)));
    EXPECT_EQ(big, r.frames.back());
    // The largest length word stays within one buffer of 65,543 bytes rounded up.
    const std::string top = Frame(0xFFFF, 't');
    ASSERT_EQ(0, r.Push(top.substr(0, 12)));
    EXPECT_EQ(65600u, r.reader.Capacity());
}

TEST(CmFrameReader, AReaderDroppedInsideADeliveryDeliversNothingMore)
{
    auto *reader = new CCmFrameReader;
    int delivered = 0;
    const std::string two = Frame(8, 'a') + Frame(8, 'b');
    EXPECT_EQ(0, reader->Push(reinterpret_cast<const unsigned char *>(two.data()), two.size(),
                              [&](unsigned char *, unsigned) {
                                  ++delivered;
                                  delete reader;
                                  return false;
                              }));
    EXPECT_EQ(1, delivered);
}

} // namespace
