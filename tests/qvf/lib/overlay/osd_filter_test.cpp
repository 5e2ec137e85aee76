// The OSD filter text: the host's drawtext options with the font found and escaped, the rest
// kept, every text taken by ffmpeg; with none of the usual faces installed, fontconfig's best
// sans-serif face rather than a bare name the filter cannot open.
#include "qvf/lib/overlay/osd_filter.h"

#include "support/orx_test_media.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool FfmpegTakes(const std::string &filter)
{
    return orxtest::RunCommand("ffmpeg -v error -f lavfi -i testsrc=s=160x120 -frames:v 1 -vf \"" + filter +
                               "\" -f null - 2>&1") == 0;
}

TEST(OsdFilter, FontIsFoundAndEscapedAndTheRestKept)
{
    ASSERT_TRUE(fs::exists(kDejaVu)) << "fonts-dejavu-core";
    const std::string dejavu = kDejaVu;
    struct Case {
        std::string osd, want;
    } cases[] = {
        {"", ""},
        {"text=abc", "drawtext=text=abc:fontfile=" + dejavu},
        {"text='hearing 1':x=10:y=20", "drawtext=text='hearing 1':x=10:y=20:fontfile=" + dejavu},
        {"fontfile=x.ttf:text=t:y=1", "drawtext=fontfile=" + dejavu + ":text=t:y=1"},
        {"text=a:fontfile=x.ttf", "drawtext=text=a:fontfile=" + dejavu},
        {"text=b:fontfile=dejavusans.TTF:fontsize=20", "drawtext=text=b:fontfile=" + dejavu + ":fontsize=20"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QVF_OVERLAY::MakeOsdFilter(c.osd), c.want) << c.osd;
        if (!c.osd.empty() && orxtest::HaveProgram("ffmpeg"))
            EXPECT_TRUE(FfmpegTakes(c.want)) << c.want;
    }
    EXPECT_EQ(QVF_OVERLAY::EscapeFilterValue("C:\\a b'c,d"), "C\\\\:\\\\\\\\a b\\\\'c\\,d");
}

// Only a copy of another face installed: that face's path, and the text still draws.
TEST(OsdFilter, WithoutTheUsualFacesTheBestSansFaceIsTaken)
{
    const std::string wqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    ASSERT_TRUE(fs::exists(wqy)) << "fonts-wqy-microhei";
    const fs::path dir = fs::temp_directory_path() / ("osd-font-" + std::to_string(::getpid()));
    fs::create_directories(dir / "fonts");
    fs::copy_file(wqy, dir / "fonts/wqy-microhei.ttc", fs::copy_options::overwrite_existing);
    {
        std::ofstream conf(dir / "fonts.conf");
        conf << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig><dir>"
             << (dir / "fonts").string() << "</dir><cachedir>" << (dir / "cache").string()
             << "</cachedir></fontconfig>";
    }
    ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    ASSERT_TRUE(FcInitReinitialize());
    const std::string filter = QVF_OVERLAY::MakeOsdFilter("text=abc:fontfile=stsong.ttf:y=1");
    EXPECT_EQ(filter, "drawtext=text=abc:fontfile=" + QVF_OVERLAY::EscapeFilterValue((dir / "fonts/wqy-microhei.ttc").string()) +
                          ":y=1");
    if (orxtest::HaveProgram("ffmpeg"))
        EXPECT_TRUE(FfmpegTakes(filter)) << filter;
    ::unsetenv("FONTCONFIG_FILE");
    FcInitReinitialize();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
