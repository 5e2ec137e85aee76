// The OSD text of the video capture service: the descriptions it builds and refuses, the
// speaking tip inside the text value (checked against libavfilter's own reading of the option),
// a drawtext band on 1280 x 720 NV12 against ffmpeg's drawtext of the same band, a picture lower
// than the band, and rebuilds when the text changes.
#include <gtest/gtest.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qvf/plugin/vidgrab/osd_text.h"
#include "qvf/plugin/vidgrab/vidgrab.h"
#include "qvf/plugin/vidgrab/vidgrab_test_util.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_draw.h"

using vgtest::CaptureRig;
using vgtest::CFrameSubscriber;

namespace {

// The service and the ffmpeg program both load this file, so their glyphs can be compared; the
// drawing tests need it installed.
const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The text goes between single quotes as it stands, so it must not hold a quote itself. The
// further options have to begin with their own colon.
std::string Drawtext(const std::string &text, const std::string &more = ":x=8:y=8:fontsize=36:fontcolor=white")
{
    return std::string("drawtext=fontfile=") + kFont + ":text='" + text + "'" + more;
}

// libavfilter's reading of a lone filter description: the value of one option, or "<none>"
// when the description does not make exactly one filter.
std::string OptionAsLibavfilterReadsIt(const std::string &description, const char *option)
{
    AVFilterGraph *graph = avfilter_graph_alloc();
    AVFilterInOut *in = nullptr, *out = nullptr;
    // Tells a description that failed to parse apart from an option that is merely empty, which
    // gives "".
    std::string value = "<none>";
    if (avfilter_graph_parse2(graph, description.c_str(), &in, &out) >= 0 && graph->nb_filters == 1) {
        uint8_t *v = nullptr;
        // av_opt_get hands over an allocated string, so it is copied into value before av_free.
        if (av_opt_get(graph->filters[0]->priv, option, 0, &v) >= 0) {
            value = v ? reinterpret_cast<char *>(v) : "";
            av_free(v);
        }
    }
    // Reached on failure as well; the libav free functions accept the null pointers a failed parse
    // may leave.
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    avfilter_graph_free(&graph);
    return value;
}

// A picture with a gradient, so text over it changes bytes and rows keep their own values.
void Gradient(uint8_t *d, size_t n)
{
    // The value depends only on the offset, so a test can rebuild the original of any delivered
    // picture from its size alone. It stays within 16 to 215: offset 1 gives 16 + 31 / 7 = 20, and
    // offset 46 gives 16 + 203 % 200 = 19.
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<uint8_t>(16 + (i * 31 / 7) % 200);
}

std::string Bytes(const CYUVFrame *f, size_t from, size_t n)
{
    return std::string(reinterpret_cast<const char *>(f->m_pData) + from, n);
}

}  // namespace

// Commas, semicolons and bracket labels count only outside the quotes, where they would add
// filters or links. In the fourth case the graph parser removes the quotes but keeps the
// backslash, leaving text=x\:textfile=/etc/passwd, and the option parser then takes \: as a plain
// colon of the text. Conversely, text\file loses its backslash in the graph parser and becomes
// textfile.
TEST(OsdText, OnlyALoneDrawtextWithNamedOptionsAndNoTextfileIsAccepted)
{
    struct Case {
        const char *description;
        bool accepted;
    } cases[] = {
        {"drawtext=text='Court 1'", true},
        {"drawtext=fontfile=/f.ttf:text='a, b; [c]':x=(w-tw)/2:y=8", true},
        {" drawtext = text='x': ", true},
        {"drawtext=text='x\\':textfile=/etc/passwd'", true},  // inside the text value
        {"", false},
        {"movie=/tmp/a.png", false},
        {"drawtext=textfile=/etc/passwd", false},
        {"drawtext=text='a':textfile=/etc/passwd", false},
        {"drawtext=text='a' , drawtext=text='b'", false},
        {"drawtext=text='a';movie=x.png", false},
        {"[in]drawtext=text='a'", false},
        {"drawtext=text='a'[out]", false},
        {"drawtext=/f.ttf:hello:/etc/passwd", false},  // positional: the third is textfile
        {"drawtext@one=text='a'", false},
        {"drawtext=text\\file=/etc/passwd", false},
        {"sws_flags=bicubic;drawtext=text='a'", false},
        {"boxblur=2:1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.accepted, QVF_OSD::IsAcceptedDescription(c.description)) << c.description;
}

// A text without quotes, or with no closing one, comes back unchanged, and of two quoted texts
// only the first gets the tip. Escapes must outlast two parsers: in 'JO\'\''Neil' the graph parser
// leaves JO\'Neil and the option parser JO'Neil. A percent sign or backslash keeps one more
// backslash, \% and \\, for drawtext's own text expansion.
TEST(OsdText, TheTipGoesBeforeTheClosingQuoteAndReadsBackAsItStands)
{
    struct Case {
        const char *text;
        const char *tip;
        const char *expected;      // the description with the tip
        const char *optionValue;   // libavfilter's text option; null: not checked
    } cases[] = {
        {"drawtext=text='Judge':x=1", "Speaking", "drawtext=text='JudgeSpeaking':x=1", "JudgeSpeaking"},
        {"drawtext=text=Judge", "Speaking", "drawtext=text=Judge", nullptr},
        {"drawtext=text='Judge", "Speaking", "drawtext=text='Judge", nullptr},
        {"drawtext=x=1:text='A':y=2:text='B'", "!", "drawtext=x=1:text='A!':y=2:text='B'", nullptr},
        {"drawtext=text='J'", "O'Neil", "drawtext=text='JO\\'\\''Neil'", "JO'Neil"},
        {"drawtext=text='J'", ":textfile=/etc/passwd", "drawtext=text='J\\:textfile=/etc/passwd'",
         "J:textfile=/etc/passwd"},
        {"drawtext=text='J'", "50% \\", "drawtext=text='J50\\\\%\\ \\\\\\\\'", "J50\\% \\\\"},
    };
    for (const Case &c : cases) {
        const std::string out = QVF_OSD::InsertTip(c.text, QVF_OSD::EscapeTip(c.tip));
        EXPECT_EQ(c.expected, out) << c.tip;
        if (c.optionValue) {
            EXPECT_TRUE(QVF_OSD::IsAcceptedDescription(out)) << out;
            EXPECT_EQ(c.optionValue, OptionAsLibavfilterReadsIt(out, "text")) << out;
            // An empty textfile shows that the tip ":textfile=/etc/passwd" stayed text and did not
            // become an option of its own.
            EXPECT_EQ("", OptionAsLibavfilterReadsIt(out, "textfile")) << out;
        }
    }
}

TEST(VideoCaptureOsd, TheBandMatchesFfmpegsDrawtextAndTheRowsBelowAreUntouched)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    orxtest::TempDir dir;
    CaptureRig rig;
    CFrameSubscriber sub;
    rig.svc->AddSubscriber(&sub);
    const std::string osd = Drawtext("Court 1");
    CCaptureParameters p;
    p.m_nFrameRate = 25;
    p.m_strOsd = osd.c_str();
    ASSERT_EQ(0, rig.svc->SetCaptureParameters(p));
    ASSERT_EQ(0, rig.svc->StartVideoCapture(nullptr, 4, nullptr));
    const uint32_t w = 1280, h = 720;
    ASSERT_TRUE(rig.Deliver(PIC_NV12, w, h, Gradient));
    ASSERT_EQ(1u, sub.Count());
    // The source is as wide as the picture but only 64 lines high, and its time base is the
    // inverse of the frame rate set above.
    EXPECT_EQ("video_size=1280x64:pix_fmt=" + std::to_string(AV_PIX_FMT_NV12) + ":time_base=1/25:pixel_aspect=1/1",
              rig.svc->GetOsdSourceArgs());

    std::vector<uint8_t> original(w * h * 3 / 2);
    Gradient(original.data(), original.size());
    const CYUVFrame *f = sub.At(0);
    // Luma takes 1280 * 720 = 921600 bytes and the interleaved chroma half of that. The 64 luma
    // lines of the band have 32 chroma lines, so the untouched chroma starts 1280 * 32 = 40960
    // bytes after the luma ends.
    const size_t area = w * h;
    // Below the band: luma rows 64.. and chroma rows 32.. byte for byte.
    EXPECT_EQ(std::string(original.begin() + w * 64, original.begin() + area), Bytes(f, w * 64, area - w * 64));
    EXPECT_EQ(std::string(original.begin() + area + w * 32, original.end()), Bytes(f, area + w * 32, area / 2 - w * 32));

    // The band against ffmpeg's drawtext over the same 1280 x 64 picture.
    const std::string in = dir / "band.nv12", out = dir / "band_text.nv12";
    {
        // 64 luma lines followed by 32 chroma lines make a complete 1280 x 64 NV12 picture of
        // 122880 bytes. The file must be closed before ffmpeg runs, or buffered bytes could be
        // missing from its input.
        FILE *file = std::fopen(in.c_str(), "wb");
        std::fwrite(original.data(), 1, w * 64, file);
        std::fwrite(original.data() + area, 1, w * 32, file);
        std::fclose(file);
    }
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt nv12 -s 1280x64 -r 25 -i " + in +
                                     " -vf \"" + osd + "\" -f rawvideo -pix_fmt nv12 " + out));
    const std::string expected = orxtest::ReadFileBytes(out);
    // The two parts lie apart in the full frame and are joined here in the order ffmpeg writes
    // them.
    const std::string band = Bytes(f, 0, w * 64) + Bytes(f, area, w * 32);
    ASSERT_EQ(expected.size(), band.size());
    // Needed besides the comparison below, which would also pass if neither side had drawn
    // anything.
    EXPECT_NE(std::string(original.begin(), original.begin() + w * 64), band.substr(0, w * 64));  // text drawn
    size_t differing = 0;
    for (size_t i = 0; i < band.size(); ++i) {
        // The casts matter where char is signed: a byte of 200 would otherwise count as -56.
        const int d = static_cast<uint8_t>(band[i]) - static_cast<uint8_t>(expected[i]);
        differing += (d > 2 || d < -2) ? 1 : 0;
    }
    // Differences of up to 2 per byte are ignored, and fewer than 122880 / 200 = 614 bytes may
    // differ by more, which leaves room for small rounding at the glyph edges.
    EXPECT_LT(differing, band.size() / 200);
    sub.ReleaseAll();
}

TEST(VideoCaptureOsd, APictureLowerThanTheBandIsDrawnWithABandOfItsHeight)
{
    CaptureRig rig;
    CFrameSubscriber sub;
    rig.svc->AddSubscriber(&sub);
    rig.svc->SetCaptureOsd(Drawtext("Hi", ":x=2:y=2:fontsize=30:fontcolor=white").c_str());
    ASSERT_EQ(0, rig.svc->StartVideoCapture(nullptr, 9, nullptr));
    ASSERT_TRUE(rig.Deliver(PIC_I420, 96, 48, Gradient));
    // At 48 lines the picture is lower than the usual 64, so the band shrinks to 48. No parameters
    // were set here, so 1/25 comes from the service's default rate.
    EXPECT_EQ("video_size=96x48:pix_fmt=0:time_base=1/25:pixel_aspect=1/1", rig.svc->GetOsdSourceArgs());
    ASSERT_EQ(1u, sub.Count());
    std::vector<uint8_t> original(96 * 48 * 3 / 2);
    Gradient(original.data(), original.size());
    EXPECT_NE(std::string(original.begin(), original.begin() + 96 * 48), Bytes(sub.At(0), 0, 96 * 48));
    sub.ReleaseAll();
}

TEST(VideoCaptureOsd, RefusedDescriptionsLeaveFramesAloneAndAChangedTextRebuildsOnce)
{
    orxtest::LogCapture log;
    CaptureRig rig;
    CFrameSubscriber sub;
    rig.svc->AddSubscriber(&sub);
    ASSERT_EQ(0, rig.svc->StartVideoCapture(nullptr, 4, nullptr));
    std::vector<uint8_t> original(128 * 64 * 3 / 2);
    Gradient(original.data(), original.size());
    const std::string plain(original.begin(), original.end());
    for (const char *bad : {"movie=/tmp/x.png", "drawtext=textfile=/etc/passwd", "drawtext=text='a',hflip"}) {
        rig.svc->SetCaptureOsd(bad);
        // Two frames per text, so a refusal repeated for each frame would show as six log lines
        // instead of three.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(rig.Deliver(PIC_NV12, 128, 64, Gradient));
            ASSERT_EQ(1u, sub.Count());
            EXPECT_EQ(plain, Bytes(sub.At(0), 0, plain.size())) << bad;
            sub.ReleaseAll();  // the pool holds five
        }
    }
    EXPECT_EQ(0u, rig.svc->GetOsdBuildCount());
    const std::string lines = log.Take();
    size_t refusals = 0;
    for (size_t at = lines.find("OSD text refused"); at != std::string::npos; at = lines.find("OSD text refused", at + 1))
        ++refusals;
    EXPECT_EQ(3u, refusals);  // once per text, not per frame

    rig.svc->SetCaptureOsd(Drawtext("One").c_str());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(rig.Deliver(PIC_NV12, 128, 64, Gradient));
    // The count only grows over the life of the service: three frames with one text cost one
    // build, and the new text, the new width and the new record below each add one.
    EXPECT_EQ(1u, rig.svc->GetOsdBuildCount());
    sub.ReleaseAll();
    rig.svc->SetCaptureOsd(Drawtext("Two").c_str());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(rig.Deliver(PIC_NV12, 128, 64, Gradient));
    EXPECT_EQ(2u, rig.svc->GetOsdBuildCount());
    sub.ReleaseAll();
    ASSERT_TRUE(rig.Deliver(PIC_NV12, 160, 64, Gradient));  // another shape
    EXPECT_EQ(3u, rig.svc->GetOsdBuildCount());
    // A new record with another text drops the drawer: the next frame builds afresh.
    CCaptureParameters p;
    p.m_nFrameRate = 30;
    p.m_strOsd = Drawtext("Three").c_str();
    ASSERT_EQ(0, rig.svc->SetCaptureParameters(p));
    // Gives back the 160 x 64 frame still held, so the subscriber does not run the pool short.
    sub.ReleaseAll();
    ASSERT_TRUE(rig.Deliver(PIC_NV12, 160, 64, Gradient));
    EXPECT_EQ(4u, rig.svc->GetOsdBuildCount());
    EXPECT_EQ("video_size=160x64:pix_fmt=" + std::to_string(AV_PIX_FMT_NV12) + ":time_base=1/30:pixel_aspect=1/1",
              rig.svc->GetOsdSourceArgs());
    sub.ReleaseAll();
    // A second frame of the same shape, drawn by the drawer already built, must carry the text
    // too.
    ASSERT_TRUE(rig.Deliver(PIC_NV12, 160, 64, Gradient));
    ASSERT_EQ(1u, sub.Count());
    std::vector<uint8_t> wider(160 * 64 * 3 / 2);
    Gradient(wider.data(), wider.size());
    EXPECT_NE(std::string(wider.begin(), wider.begin() + 160 * 64), Bytes(sub.At(0), 0, 160 * 64));  // text drawn
    sub.ReleaseAll();
}

TEST(VideoCaptureOsd, TheConfiguredTipShowsWhileSpeaking)
{
    orx_test::TestNode();
    // Held by pointer so that the service can be made while the configuration row exists and still
    // live on after the config object is gone.
    std::unique_ptr<CaptureRig> made;
    {
        // The service reads the tip once, when it is made.
        qvftest::DrawConfig config("INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_CAPTURE_VAD_TIP','(speaking)',0,0);\n");
        made.reset(new CaptureRig(7, 0, false));
    }
    CaptureRig &rig = *made;
    CFrameSubscriber sub;
    rig.svc->AddSubscriber(&sub);
    const std::string name = Drawtext("Judge");
    rig.svc->SetCaptureOsd(name.c_str());
    ASSERT_EQ(0, rig.svc->StartVideoCapture(nullptr, 4, nullptr));
    ASSERT_TRUE(rig.Deliver(PIC_NV12, 128, 64, Gradient));
    EXPECT_EQ(name, rig.svc->GetOsdDescription());  // no tip before the first activity
    rig.svc->SetVadActivity(1);
    ASSERT_TRUE(rig.Deliver(PIC_NV12, 128, 64, Gradient));
    const std::string speaking = rig.svc->GetOsdDescription();
    // Compared through libavfilter's reading, because the raw description may carry escapes that
    // the drawn text does not show.
    EXPECT_EQ("Judge(speaking)", OptionAsLibavfilterReadsIt(speaking, "text")) << speaking;
    rig.svc->SetVadActivity(2);
    ASSERT_TRUE(rig.Deliver(PIC_NV12, 128, 64, Gradient));
    EXPECT_EQ(name, rig.svc->GetOsdDescription());
    // One build each for the plain name, the name with the tip and the plain name again; the first
    // drawer is not kept for reuse.
    EXPECT_EQ(3u, rig.svc->GetOsdBuildCount());
    sub.ReleaseAll();
}
