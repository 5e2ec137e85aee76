// What a node maps: a node booted with the drawers and the sound player (and the stand-in
// play-chain manager they register with) maps FFmpeg only where those plug-ins call it. The
// sound player calls no FFmpeg; the drawers call libswscale (colour conversion) and libavutil
// (their RGB buffers). The codec, format, filter and resampling libraries, which the common
// library used to pull in, stay out of the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "support/orx_test_paths.h"

using namespace boot_test;

namespace {

struct PluginFile {
    const char *name;
    const char *built;
};

const PluginFile kManager{"qvf_test_playmgr", QVF_TEST_PLAYMGR_PATH};
const PluginFile kSoundPlayer{"dsplayd", DSPLAYD_PLUGIN_PATH};
const PluginFile kD3dDrawer{"d3dpaint", D3DPAINT_PLUGIN_PATH};
const PluginFile kGdiDrawer{"gdipaintd", GDIPAINTD_PLUGIN_PATH};

// The FFmpeg libraries among the files a process maps, by library name ("libavutil").
std::set<std::string> MappedFfmpeg(pid_t pid)
{
    std::set<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        size_t slash = line.rfind('/');
        if (slash == std::string::npos)
            continue;
        std::string file = line.substr(slash + 1);
        if (file.rfind("libav", 0) == 0 || file.rfind("libsw", 0) == 0 || file.rfind("libpostproc", 0) == 0)
            found.insert(file.substr(0, file.find('.')));
    }
    return found;
}

struct NodeCase {
    const char *what;
    std::vector<PluginFile> plugins;          // besides the manager
    std::vector<std::string> registrations;   // what the manager task 1 takes
    std::set<std::string> ffmpeg;             // the FFmpeg libraries the node may map
};

TEST(NodeMaps, DrawersAndSoundPlayerMapOnlyTheFfmpegTheyCall)
{
    const std::vector<NodeCase> cases = {
        {"sound player", {kSoundPlayer}, {"manager 1 code 45260 id 0"}, {}},
        {"drawers and sound player",
         {kSoundPlayer, kD3dDrawer, kGdiDrawer},
         {"manager 1 code 45259 id 0", "manager 1 code 45259 id 1", "manager 1 code 45260 id 0"},
         {"libavutil", "libswscale"}},
    };
    for (const NodeCase &c : cases) {
        SCOPED_TRACE(c.what);
        CTempWorkRoot root;
        std::string sql =
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
            "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 2, 0, 4, 0, 0);\n"
            // name, INUSE, NODE_TYPE, NODE_ID, PRI: the manager first
            "INSERT INTO T_PLUGIN VALUES ('qvf_test_playmgr', 1, 1831, 1, 1);\n";
        std::vector<PluginFile> all = c.plugins;
        all.push_back(kManager);
        for (const PluginFile &p : c.plugins)
            sql += std::string("INSERT INTO T_PLUGIN VALUES ('") + p.name + "', 1, 1831, 1, 2);\n";
        ASSERT_TRUE(MakeConfigDb(root, sql));
        namespace fs = std::filesystem;
        const fs::path pluginDir = fs::path(root.Path()) / "lib/plugin";
        fs::create_directories(pluginDir);
        for (const PluginFile &p : all)
            fs::copy_file(p.built, pluginDir / (std::string(p.name) + ".so"));
        const std::string events = root / "events.txt";

        CChild host(std::string(ORX_BUILD_ROOT) + "/bin/orx_boot_host", {"-t", "1831", "-n", "1", "-h", root.Path()},
                    {"QVF_TEST_PLAYMGR_EVENTS=" + events});
        ASSERT_TRUE(host.WaitForLine("READY", 20000)) << ::testing::PrintToString(host.Lines());
        EXPECT_TRUE(host.HasLine("INIT 0"));
        std::vector<std::string> lines = ReadLines(events);
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string &l) { return l.rfind("manager 1 ", 0) != 0; }),
                    lines.end());
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(c.registrations, lines);
        EXPECT_EQ(c.ffmpeg, MappedFfmpeg(host.Pid()));
        host.Signal(SIGTERM);
        EXPECT_EQ(0, host.Wait(20000));
    }
}

}  // namespace
