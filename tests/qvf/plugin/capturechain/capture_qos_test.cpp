// Quality adaptation of the capture chain: ladders built from the configuration tables that the
// sqlite3 tool fills, presets and levels, the start rung, the estimate and rung choice on a
// clock the test moves, and what a chain sends for a statistics record (45343 to the publish
// encoder, 45401 to the SDK task). The chain runs without a thread: the test is its thread.
#include "qvf/plugin/capturechain/capture_qos.h"

#include <gtest/gtest.h>

#include <ace/OS_NS_stdlib.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orx/container/orx_service_container.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/capturechain/capturechain.h"
#include "qvf/message/qvf_sdk_requests.h"
#include "qvf/plugin/vidgrab/vidgrab_test_util.h"
#include "support/fake_media_server.h"
#include "support/orx_test_child.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_netns.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_chain.h"

namespace {

// The tests insert with positional VALUES, so the column order here is part of each row's meaning.
// RESOLUTION holds width and height written together, as 640480 for 640x480. BITRATE columns are
// in KB/s: a rung of 100 reaches a layer as 100 * 8000 = 800000 bit/s. GOP counts seconds: 10 fps
// with GOP 2 gives a rung whose group length is 10 * 2 - 1 = 19 frames.
const char *kQosSchema =
    "CREATE TABLE T_QOS_POLICY_BASIC_CONFIG(RESOLUTION INTEGER, MIN_BITRATE INTEGER, MAX_BITRATE INTEGER,"
    " MIN_FPS INTEGER, MAX_FPS INTEGER, GOP INTEGER);"
    "CREATE TABLE T_QOS_POLICY_STEP_CONFIG(RESOLUTION INTEGER, BITRATE INTEGER, BITRATE_STEP INTEGER,"
    " FPS_STEP INTEGER, BITRATE_NUM_PER_FPS INTEGER);"
    "CREATE TABLE T_SCREEN_CAPTURE_QOS_CONFIG(WIDTH INTEGER, BITRATE INTEGER, FPS INTEGER, GOP INTEGER);"
    "CREATE TABLE T_QUALITY_CONFIG(QUALITY_LEVEL INTEGER, QOS_POLICY_INDEX INTEGER);"
    "CREATE TABLE T_SUBSTREAM_CONFIG(WIDTH INTEGER, BITRATE INTEGER, FPS INTEGER, GOP INTEGER);";

// The ladder of the worked example: (100, 10, 19), (150, 15, 29), (200, 15, 29), (250, 20, 39).
const char *kLadder640 = "INSERT INTO T_QOS_POLICY_BASIC_CONFIG VALUES (640480, 100, 250, 10, 25, 2);"
                         "INSERT INTO T_QOS_POLICY_STEP_CONFIG VALUES (640480, 250, 50, 5, 2);";

// The three values of a ladder step that the tests compare, with the equality gtest needs to
// compare whole ladders as vectors.
struct Rung {
    int bitrate, fps, gop;
    bool operator==(const Rung &o) const { return bitrate == o.bitrate && fps == o.fps && gop == o.gop; }
};
// gtest finds this operator when an expectation fails and prints rungs as numbers instead of raw
// bytes.
std::ostream &operator<<(std::ostream &os, const Rung &r)
{
    return os << "(" << r.bitrate << ", " << r.fps << ", " << r.gop << ")";
}
// Copies the ladder into comparable rungs in the same order, since the index in the ladder is the
// rung number used throughout the tests.
std::vector<Rung> Rungs(const std::vector<QosStep> &ladder)
{
    std::vector<Rung> out;
    for (const QosStep &s : ladder)
        out.push_back({s.nBitrate, s.nFrameRate, s.nGop});
    return out;
}

// One node for the program, on a work root whose tables each test fills anew.
class QosTables : public ::testing::Test {
protected:
    // gtest calls this once for each suite, and the suite derived from this fixture inherits it.
    // The guard on s_root makes the second call return at once, so both suites share one work root
    // and one node.
    static void SetUpTestSuite()
    {
        if (s_root)
            return;
        s_root = new orxtest::WorkRoot("qosroot");
        // The tables have to exist before the node starts on this root. They are created empty
        // here; the rows come from Rows() in each test.
        ASSERT_TRUE(s_root->MakeConfigDb(std::string(orxtest::WorkRoot::HeartbeatSql()) + orxtest::WorkRoot::ListenConnectSql() +
                                         "INSERT INTO T_ORX_PARAM_CONFIG VALUES "
                                         "('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);" +
                                         kQosSchema));
        orx_test::ManualDriver();
        s_node = new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", s_root->Path()});
        ASSERT_EQ(0, s_node->InitResult());
    }
    // Time stands still unless a test advances m_clock, so the three-second protection and the
    // record intervals don't depend on how fast the machine runs.
    void SetUp() override { m_prevClock = TuSetClockSource(&m_clock); }
    // m_clock is a member of the fixture and goes with it, so the previous source must be back in
    // place before the fixture is destroyed.
    void TearDown() override { TuSetClockSource(m_prevClock); }

    // Empties every table the chain reads, then runs sql.
    static void Rows(const std::string &sql)
    {
        // Deletes and inserts go to sqlite3 as one script. Of T_ORX_PARAM_CONFIG only the
        // QVF_ENABLE_QOS row is removed, because the node's own parameters live in the same table.
        // The assertion leaves only this helper, so a bad script marks the test as failed but the
        // caller carries on.
        ASSERT_TRUE(orxtest::RunSqlite(*s_root / "conf/orx.db",
                                       "DELETE FROM T_QOS_POLICY_BASIC_CONFIG; DELETE FROM T_QOS_POLICY_STEP_CONFIG;"
                                       "DELETE FROM T_SCREEN_CAPTURE_QOS_CONFIG; DELETE FROM T_QUALITY_CONFIG;"
                                       "DELETE FROM T_SUBSTREAM_CONFIG;"
                                       "DELETE FROM T_ORX_PARAM_CONFIG WHERE CONFIG_NAME = 'QVF_ENABLE_QOS';" +
                                           sql))
            << sql;
    }

    static orxtest::WorkRoot *s_root;
    static orxtest::NodeRunner *s_node;
    // A new clock for each test, so time moved by one test is not seen by the next.
    CManualClockSource m_clock;
    ITuClockSource *m_prevClock = nullptr;
};
// The node lives until the program ends, as a node's would.
orxtest::WorkRoot *QosTables::s_root = nullptr;
orxtest::NodeRunner *QosTables::s_node = nullptr;

TEST_F(QosTables, LaddersFollowTheirRows)
{
    // One configuration and the ladder it must give. With rc -1 the want column is ignored and the
    // ladder built beforehand is expected instead.
    struct Row {
        const char *name;
        std::string sql;
        bool screen;
        int rc;
        std::vector<Rung> want;  // with rc -1: the ladder built before stays
        const char *line;        // a line the build logs (empty: none asked)
    };
    // The first rung is MIN_BITRATE at MIN_FPS, and a step row then adds BITRATE_STEP up to its
    // own BITRATE. In the worked example the frame rate goes up by 5 at 150, stays for 200 because
    // BITRATE_NUM_PER_FPS is 2, and goes up again at 250. In the second row, 100 + 50 is already
    // past 90, so that step row gives no rung but takes the rate to 15; the next one takes it to
    // 20 for the rungs 150 and 200. In the third, 10 + 5 is cut to 12 and 280 would pass 220.
    const std::vector<Row> rows = {
        {"worked example", kLadder640, false, 0, {{100, 10, 19}, {150, 15, 29}, {200, 15, 29}, {250, 20, 39}}, ""},
        {"a row without rungs still raises the frame rate",
         "INSERT INTO T_QOS_POLICY_BASIC_CONFIG VALUES (640480, 100, 300, 10, 30, 1);"
         "INSERT INTO T_QOS_POLICY_STEP_CONFIG VALUES (640480, 90, 50, 5, 10);"
         "INSERT INTO T_QOS_POLICY_STEP_CONFIG VALUES (640480, 200, 50, 5, 10);",
         false, 0, {{100, 10, 9}, {150, 20, 19}, {200, 20, 19}}, ""},
        {"frame rate capped by MAX_FPS, bitrate by MAX_BITRATE",
         "INSERT INTO T_QOS_POLICY_BASIC_CONFIG VALUES (640480, 100, 220, 10, 12, 1);"
         "INSERT INTO T_QOS_POLICY_STEP_CONFIG VALUES (640480, 500, 60, 5, 1);",
         false, 0, {{100, 10, 9}, {160, 12, 11}, {220, 12, 11}}, ""},
        {"a step of 0 is skipped",
         std::string(kLadder640) + "INSERT INTO T_QOS_POLICY_STEP_CONFIG VALUES (640480, 400, 0, 5, 2);", false, 0,
         {{100, 10, 19}, {150, 15, 29}, {200, 15, 29}, {250, 20, 39}}, "has step 0: skipped"},
        {"screen: one rung per row, in table order",
         "INSERT INTO T_SCREEN_CAPTURE_QOS_CONFIG VALUES (1920, 100, 5, 2);"
         "INSERT INTO T_SCREEN_CAPTURE_QOS_CONFIG VALUES (1920, 300, 10, 3);",
         true, 0, {{100, 5, 9}, {300, 10, 29}}, ""},
        {"no step rows", "INSERT INTO T_QOS_POLICY_BASIC_CONFIG VALUES (640480, 100, 250, 10, 25, 2);", false, -1, {},
         "T_QOS_POLICY_STEP_CONFIG table, size is 0."},
        {"no screen rows", kLadder640, true, -1, {}, "T_SCREEN_CAPTURE_QOS_CONFIG table, size is 0."},
        {"no basic row", "INSERT INTO T_QOS_POLICY_STEP_CONFIG VALUES (640480, 250, 50, 5, 2);", false, -1, {},
         "[%p]GetQosPolicyConfig failed"},
    };
    for (const Row &r : rows) {
        CCaptureQos qos;
        // A ladder to keep when the build fails.
        Rows("INSERT INTO T_SCREEN_CAPTURE_QOS_CONFIG VALUES (0, 42, 7, 1);");
        // Built as a screen ladder from a row no case below uses: 42 KB/s at 7 fps, group length 7
        // * 1 - 1 = 6. If it is still there after a failed build, the failure left the object's
        // state alone.
        ASSERT_EQ(0, qos.SetResolution(640, 480, true)) << r.name;
        Rows(r.sql);
        // Started after the first build, so that only lines of the build under test are captured.
        orxtest::LogCapture log(LOG_GRADE_INFO);
        // The size is 640x480 even for the screen case, whose rows say 1920: screen rungs are
        // taken whatever the WIDTH of their row.
        EXPECT_EQ(r.rc, qos.SetResolution(640, 480, r.screen)) << r.name;
        const std::vector<Rung> want = r.rc == 0 ? r.want : std::vector<Rung>{{42, 7, 6}};
        EXPECT_EQ(want, Rungs(qos.Ladder())) << r.name;
        std::string line = r.line;
        // The expected text is written as the format string, while the log holds a printed pointer
        // in place of "[%p]". Only the text behind it can be compared.
        const size_t p = line.find("[%p]");
        if (p != std::string::npos)
            line = line.substr(p + 4);
        // An empty line is found at position 0 of any string, so rows that ask for no line pass
        // here.
        EXPECT_NE(std::string::npos, log.Lines().find(line)) << r.name << "\n" << log.Lines();
    }
}

TEST_F(QosTables, TheResolutionKeyIsTheRowWithTheNearestWidth)
{
    // The keys in table order, the long side asked for, and the key expected as text.
    struct Row {
        std::vector<int> keys;  // in table order
        uint32_t longSide;
        std::string want;
    };
    // The width is the key without its height digits: 640480 gives 640, 12896 gives 128 and
    // 12801280 gives 1280. The smallest distance wins: for 200, 128 is 72 away and 352 is 152
    // away. For 496 both 640 and 352 are 144 away, so the table order decides, which the third row
    // shows by swapping the keys. An empty table gives an empty key.
    const std::vector<Row> rows = {
        {{352288, 640480}, 640, "640480"},
        {{352288, 640480}, 496, "352288"},  // 144 either way: the first row
        {{640480, 352288}, 496, "640480"},
        {{12896, 352288}, 200, "12896"},    // five digits: the width is the first three
        {{12801280, 640480}, 1300, "12801280"},
        {{}, 640, ""},
    };
    for (const Row &r : rows) {
        std::string sql;
        for (int k : r.keys)
            sql += "INSERT INTO T_QOS_POLICY_BASIC_CONFIG VALUES (" + std::to_string(k) + ", 1, 1, 1, 1, 1);";
        Rows(sql);
        CCaptureQos qos;
        EXPECT_EQ(r.want, qos.GetPolicyResolution(r.longSide)) << r.longSide << " against " << sql;
    }
}

TEST_F(QosTables, PresetsPutALayerOnTheRungOfItsLevel)
{
    Rows(std::string(kLadder640) + "INSERT INTO T_QUALITY_CONFIG VALUES (2, 5);"
                                   "INSERT INTO T_QUALITY_CONFIG VALUES (1, 3);");
    // A layer starts at 30 fps and a group of 50, so an expected 30 and 50 mean that the call must
    // leave the layer as it was.
    struct Row {
        const char *name;
        int preset;
        int bitrate;
        bool screen;
        int rc;
        int wantBitrate, wantFps, wantGop;
        const char *line;
    };
    // T_QUALITY_CONFIG maps a preset to a rung, and the ladder has rungs 0 to 3, so index 5 is
    // refused with -1. Preset 1 gives rung 3: 250 * 8000 = 2000000. With preset -1 the layer's own
    // bitrate chooses: 1000000 lies below rung 1 at 1200000 and takes rung 0, and 1650000 takes
    // rung 2 at 1600000. A bitrate below rung 0 and a screen capture change nothing, yet both
    // return 0.
    const Row rows[] = {
        {"index beyond the ladder", 2, 500000, false, -1, 500000, 30, 50, "preset 2 qos policy index is not valid 5"},
        {"level 1 stands for rung 3", 1, 500000, false, 0, 2000000, 20, 39, ""},
        {"a level without a row takes rung 0", 4, 500000, false, 0, 800000, 10, 19, ""},
        {"no preset: the highest rung within the bitrate", -1, 1000000, false, 0, 800000, 10, 19, ""},
        {"no preset, 200 KB/s", -1, 1650000, false, 0, 1600000, 15, 29, ""},
        {"no preset below every rung", -1, 50000, false, 0, 50000, 30, 50, ""},
        {"screen capture", 1, 500000, true, 0, 500000, 30, 50, "get param failed because desktop capture"},
    };
    CCaptureQos qos;
    // The presets index the ladder, so it has to be built before ApplyPresetOption is called. The
    // one object serves all the rows, as the call changes the layer and not the ladder.
    ASSERT_EQ(0, qos.SetResolution(640, 480, false));
    for (const Row &r : rows) {
        CCaptureLayer layer;
        layer.m_nWidth = 640;
        layer.m_nHeight = 480;
        layer.m_nBitRate = r.bitrate;
        layer.m_nFrameRate = 30;
        layer.m_nGopNum = 50;
        layer.m_nLayerParam10 = r.preset;
        orxtest::LogCapture log(LOG_GRADE_INFO);
        EXPECT_EQ(r.rc, qos.ApplyPresetOption(layer, r.screen)) << r.name;
        EXPECT_EQ(r.wantBitrate, layer.m_nBitRate) << r.name;
        EXPECT_EQ(r.wantFps, layer.m_nFrameRate) << r.name;
        EXPECT_EQ(r.wantGop, layer.m_nGopNum) << r.name;
        EXPECT_NE(std::string::npos, log.Lines().find(r.line)) << r.name;
    }
}

TEST_F(QosTables, QualityLevelsAreTheRowsInTableOrder)
{
    CCaptureQos qos;
    // Starts with a stale entry to show that a failed load empties the list instead of leaving old
    // levels in it.
    std::vector<int32_t> levels = {9};
    Rows("");
    EXPECT_EQ(-1, qos.LoadQualityLevels(levels));
    EXPECT_TRUE(levels.empty());
    Rows("INSERT INTO T_QUALITY_CONFIG VALUES (0, 0); INSERT INTO T_QUALITY_CONFIG VALUES (2, 3);"
         "INSERT INTO T_QUALITY_CONFIG VALUES (1, 1);");
    EXPECT_EQ(0, qos.LoadQualityLevels(levels));
    // The values are the QOS_POLICY_INDEX column, not QUALITY_LEVEL: the row (2, 3) comes second
    // and puts 3 in second place. The position in this list is what a chain later reports as the
    // quality level.
    EXPECT_EQ((std::vector<int32_t>{0, 3, 1}), levels);
}

TEST_F(QosTables, TheStartRungIsTheConfiguredBitrateAndTheCeiling)
{
    struct Row {
        const char *sql;
        bool screen;
        int bitrate, fps;
        int want;
    };
    // Two rungs share 100 KB/s and differ only in frame rate, so the frame rate has to choose
    // between them.
    const char *screen = "INSERT INTO T_SCREEN_CAPTURE_QOS_CONFIG VALUES (0, 100, 5, 2);"
                         "INSERT INTO T_SCREEN_CAPTURE_QOS_CONFIG VALUES (0, 100, 10, 2);"
                         "INSERT INTO T_SCREEN_CAPTURE_QOS_CONFIG VALUES (0, 200, 15, 2);";
    // The bitrate is in bit/s and the ladder in KB/s. 1599999 is just short of rung 2 (200 * 8000
    // = 1600000) and falls to rung 1. 9000000 is past the top and stops at rung 3, and 0 still
    // gets rung 0, so the start rung is a valid index in these cases.
    const Row rows[] = {
        {kLadder640, false, 2000000, 20, 3},  {kLadder640, false, 9000000, 25, 3},
        {kLadder640, false, 1599999, 20, 1},  {kLadder640, false, 1000000, 20, 0},
        {kLadder640, false, 0, 20, 0},
        {screen, true, 800000, 8, 1},  // equal bitrates: the first whose predecessor is slower
        {screen, true, 800000, 5, 0},
    };
    for (const Row &r : rows) {
        Rows(r.sql);
        CCaptureQos qos;
        ASSERT_EQ(0, qos.SetResolution(640, 480, r.screen));
        EXPECT_FALSE(qos.IsInitialised());
        // Until QosStart the object counts as not initialised, even with a ladder in place. The
        // call sets the current rung, the ceiling and the estimate together, and the estimate is
        // the rung's bitrate, not the configured one.
        qos.QosStart(r.bitrate, r.fps);
        const std::string at = std::to_string(r.bitrate) + " at " + std::to_string(r.fps);
        EXPECT_TRUE(qos.IsInitialised()) << at;
        EXPECT_EQ(r.want, qos.CurrentRung()) << at;
        EXPECT_EQ(r.want, qos.Ceiling()) << at;
        EXPECT_EQ(qos.Ladder()[r.want].nBitrate, qos.Estimate()) << at;
    }
}

// A statistics record in KB/s (the record carries bit/s) and 1/256 shares.
QosNotification Record(int bitrateKb, int ackedKb, int speedKb, int lost = 0, int rtt = 20, int idle = 0,
                       int transport = 0)
{
    // KB/s times 8000 gives bit/s, so 100 becomes 800000. The loss is passed on as it is: 128 of
    // 256 is a half.
    QosNotification n;
    n.nBitrate = bitrateKb * 8000;
    n.nAcked = ackedKb * 8000;
    n.nSpeed = speedKb * 8000;
    n.nLost = lost;
    n.nRtt = rtt;
    n.nIdle = idle;
    n.nTransport = transport;
    return n;
}

TEST_F(QosTables, StatisticsSequencesMoveTheRung)
{
    Rows(kLadder640);
    // What one record must do after the clock has moved by advanceMs. The changed flag is the
    // return value of EstimateBandwidth, and the rung, estimate and mode are read from the object
    // afterwards.
    struct Step {
        int advanceMs;
        QosNotification n;
        bool changed;
        int rung, estimate, mode;
    };
    // One run from a fresh start. lowThreshold is in KB/s; the rows that leave it at 0 stay in
    // mode 1 with these records.
    struct Row {
        const char *name;
        int startBitrate;
        int lowThreshold;
        std::vector<Step> steps;
    };
    // A link that delivers 100 KB/s and reports no idle share, against one with the same rates
    // that is idle for 200 of 256.
    const QosNotification down = Record(100, 100, 100);
    const QosNotification idle = Record(100, 100, 100, 0, 20, 200);
    // The third idle record lifts the estimate from 100 to 100 * 1.2 + 6.6 = 126.6, kept as 126,
    // while the rung stays at 0. In the protection row the last record comes 2100 ms after the
    // start and acts only because its loss is 128; 127 did nothing. Coming down from rung 3, 175
    // lies midway between 150 and 200 and takes 200, and 174 takes 150. With a threshold of 150
    // the mode changes without a new rung, and that counts as a change too.
    const std::vector<Row> rows = {
        {"all zeros change nothing", 2000000, 0,
         {{4000, Record(0, 0, 0), false, 3, 250, 1}, {0, down, true, 0, 100, 1}}},
        {"three idle records raise the estimate by a fifth and 6.6", 2000000, 0,
         {{4000, down, true, 0, 100, 1},
          {4000, idle, false, 0, 100, 1},
          {4000, idle, false, 0, 100, 1},
          {4000, idle, false, 0, 126, 1},
          {4000, idle, false, 0, 126, 1}}},
        {"within 3 s only loss of a half acts", 2000000, 0,
         {{1000, down, false, 3, 250, 1},
          {1000, Record(100, 100, 100, 127), false, 3, 250, 1},
          {100, Record(100, 100, 100, 128), true, 0, 100, 1}}},
        {"a half-way estimate takes the upper rung, the ceiling bounds it", 2000000, 0,
         {{4000, Record(175, 175, 175), true, 2, 200, 1},
          {4000, Record(174, 174, 174), true, 1, 150, 1},
          {4000, Record(40, 40, 40), true, 0, 100, 1},
          {4000, Record(900, 900, 900, 0, 20, 0), true, 3, 250, 1}}},
        {"below the configured rate the ceiling is lower", 1600000, 0,
         {{4000, Record(900, 900, 900), false, 2, 200, 1}}},
        {"mode 2 after two records, back after three", 2000000, 150,
         {{4000, down, true, 0, 100, 1},
          {4000, down, true, 0, 100, 2},
          {4000, Record(250, 250, 250), true, 3, 250, 2},
          {4000, Record(250, 250, 250), false, 3, 250, 2},
          {4000, Record(250, 250, 250), true, 3, 250, 1}}},
    };
    for (const Row &r : rows) {
        // A new object for each row, so counters of low or idle records can't carry over. The
        // clock does run on across the rows; the protection counts from this row's QosStart.
        CCaptureQos qos;
        ASSERT_EQ(0, qos.SetResolution(640, 480, false));
        // At 25 fps no rung of this ladder is too fast, so the start bitrate alone sets the
        // ceiling: 2000000 gives rung 3 and 1600000 gives rung 2.
        qos.QosStart(r.startBitrate, 25);
        for (size_t i = 0; i < r.steps.size(); ++i) {
            const Step &s = r.steps[i];
            const std::string at = std::string(r.name) + ", record " + std::to_string(i);
            m_clock.AdvanceMs(s.advanceMs);
            QosAdaptRecord out;
            // A value no rung can give. If it is still there when the call returns false, the call
            // did not write to the record.
            out.nBitrate = -7;
            EXPECT_EQ(s.changed, qos.EstimateBandwidth(s.n, out, r.lowThreshold)) << at;
            EXPECT_EQ(s.rung, qos.CurrentRung()) << at;
            EXPECT_EQ(s.estimate, qos.Estimate()) << at;
            EXPECT_EQ(s.mode, qos.Mode()) << at;
            if (s.changed) {
                const QosStep &rung = qos.Ladder()[s.rung];
                // A changed record carries the bitrate in bit/s again, ready for the encoder: rung
                // 0 gives 100 * 8000 = 800000.
                EXPECT_EQ(rung.nBitrate * 8000, out.nBitrate) << at;
                EXPECT_EQ(rung.nFrameRate, out.nFrameRate) << at;
                EXPECT_EQ(rung.nGop, out.nGop) << at;
                EXPECT_EQ(s.mode, out.nMode) << at;
            } else {
                EXPECT_EQ(-7, out.nBitrate) << at;
            }
        }
    }
}

TEST_F(QosTables, TcpIgnoresLossAndRoundTrip)
{
    Rows(kLadder640);
    // Lossy and slow, but the link keeps up and idles a third of the time.
    for (int transport : {1, 0}) {
        CCaptureQos qos;
        ASSERT_EQ(0, qos.SetResolution(640, 480, false));
        qos.QosStart(2000000, 25);
        // Takes the record past the protection after the start. Otherwise the first case could
        // pass only because it came too early.
        m_clock.AdvanceMs(4000);
        QosAdaptRecord out;
        const bool changed = qos.EstimateBandwidth(Record(250, 100, 250, 255, 900, 80, transport), out, 0);
        EXPECT_EQ(transport == 0, changed) << transport;
        EXPECT_EQ(transport == 0 ? 0 : 3, qos.CurrentRung()) << transport;
    }
}

TEST_F(QosTables, TheLowBandwidthFlagFollowsOnTheSecondRecord)
{
    Rows(kLadder640);
    CCaptureQos qos;
    ASSERT_EQ(0, qos.SetResolution(640, 480, false));
    // 800000 bit/s is rung 0, which makes the ceiling 0 as well. No call below can move the rung,
    // so a true result can only come from the flag or the mode.
    qos.QosStart(800000, 25);  // one rung: 100 KB/s
    QosAdaptRecord out;
    // 49 is below half of the 100 KB/s rung and 50 is not. It takes two records in a row on the
    // same side to turn the flag on or off, so the first one on each side reports no change.
    EXPECT_FALSE(qos.SelectStep(49, out, 0));
    EXPECT_FALSE(qos.LowBandwidth());
    ASSERT_TRUE(qos.SelectStep(49, out, 0));
    EXPECT_TRUE(out.bLowBandwidth);
    EXPECT_EQ(1, out.nMode);
    // The low threshold is 0 here, so it is the flag, set by the call before, that brings mode 2.
    // The mode is worked out before the flag becomes known to it, hence one record of delay.
    ASSERT_TRUE(qos.SelectStep(49, out, 0));
    EXPECT_EQ(2, out.nMode);  // the flag asks for half size, one record later
    EXPECT_FALSE(qos.SelectStep(50, out, 0));
    ASSERT_TRUE(qos.SelectStep(50, out, 0));
    EXPECT_FALSE(out.bLowBandwidth);
}

TEST_F(QosTables, TheSubStreamLayerScalesTheMainLayer)
{
    struct Row {
        const char *name;
        const char *sql;
        int width, height;
        int rc;
        int wantW, wantH, wantBitrate, wantFps, wantGop;
    };
    // WIDTH gives the long side, and the short side follows the main layer's shape, rounded up to
    // a multiple of 16: 1280x720 at 320 gives 180 and so 192; 720x1280 at 640 gives 360 and so
    // 368. The defaults are 320, 160000 bit/s, 12 fps and a group of 12 * 10 - 1 = 119. Values of
    // 0 or less in a row leave their default in place, while the valid 30 KB/s beside them is
    // still used.
    const Row rows[] = {
        {"a row", "INSERT INTO T_SUBSTREAM_CONFIG VALUES (320, 30, 15, 2);", 1280, 720, 0, 320, 192, 240000, 15, 29},
        {"the first row", "INSERT INTO T_SUBSTREAM_CONFIG VALUES (640, 30, 15, 2);"
                          "INSERT INTO T_SUBSTREAM_CONFIG VALUES (320, 30, 15, 2);",
         720, 1280, 0, 368, 640, 240000, 15, 29},
        {"no row: the defaults", "", 1280, 720, 0, 320, 192, 160000, 12, 119},
        {"zeros keep the defaults", "INSERT INTO T_SUBSTREAM_CONFIG VALUES (0, 30, 0, -1);", 1280, 720, 0, 320, 192,
         240000, 12, 119},
        {"a main layer without a size", "", 0, 720, -1, 0, 720, 1024, 0, 25},
    };
    for (const Row &r : rows) {
        Rows(r.sql);
        CCaptureQos qos;
        CCaptureLayer main;
        main.m_nWidth = r.width;
        main.m_nHeight = r.height;
        main.m_nBitRate = 2000000;
        main.m_nLayerParam5 = 10;
        CCaptureLayer out;
        // Set to a height the derived layers don't have, so that the failing case can show the
        // output untouched: 720 here and the layer's own initial values elsewhere.
        out.m_nHeight = 720;
        EXPECT_EQ(r.rc, qos.GetSubStreamCodecInfo(main, out)) << r.name;
        EXPECT_EQ(r.wantW, out.m_nWidth) << r.name;
        EXPECT_EQ(r.wantH, out.m_nHeight) << r.name;
        EXPECT_EQ(r.wantBitrate, out.m_nBitRate) << r.name;
        EXPECT_EQ(r.wantFps, out.m_nFrameRate) << r.name;
        EXPECT_EQ(r.wantGop, out.m_nGopNum) << r.name;
        if (r.rc == 0) {
            EXPECT_EQ(10, out.m_nLayerParam5) << r.name;  // the rest copied from the main layer
        }
    }
}

// ---------------------------------------------------------------- the chain

// A video capture that delivers a fixed size, whatever it is asked.
class CSizedCapture : public IChainVideoCapture {
public:
    CSizedCapture(int w, int h) : m_w(w), m_h(h) {}
    IOrxTask *Task() override { return nullptr; }
    void DeleteUnstarted() override {}
    void ServiceDeactive() override {}
    int SyncExit() override { return 0; }
    int InitVideoCapture(unsigned) override { return 0; }
    int UnInitVideoCapture() override { return 0; }
    // The parameters go in and out: the capture writes back the size it delivers. This is how the
    // chain learns that the picture is smaller than the one it asked for.
    int SetCaptureParameters(CCaptureParameters &p) override
    {
        p.m_nWidth = m_w;
        p.m_nHeight = m_h;
        return 0;
    }
    int StartVideoCapture(void *, unsigned, void *) override { return 0; }
    int StopVideoCapture() override { return 0; }
    void SetNvenc(bool) override {}
    int SetProperty(unsigned, unsigned, unsigned) override { return 0; }
    int GetProperty(unsigned, unsigned &, unsigned) override { return 0; }
    void SetCaptureOsd(const COrxString &) override {}
    void SetFilterWins(const ORX_CODEC::COrxList<unsigned> &) override {}
    void ResizeCaptureWindow(void *) override {}
    void OnCaptureNotify(int, int, int) override {}
    void SetVadActivity(int) override {}
    int AddPreviewRender(void *) override { return 0; }
    int DelPreviewRender(void *) override { return 0; }
    int ChangePreviewObject(void *) override { return 0; }
    bool IsLocalPreviewRender() const override { return false; }

private:
    int m_w, m_h;
};

const short kChain = 1;
const short kSdkTask = 3;

// A service face with nothing behind it.
class CNoService : public IChainService {
public:
    IOrxTask *Task() override { return nullptr; }
    void DeleteUnstarted() override {}
    void ServiceDeactive() override {}
    int SyncExit() override { return 0; }
};

// The chain with its start held back and its steps within reach of the test.
class CQosChain : public CCapturechain {
public:
    // Without realStart the base class's start is left out, and with it the services it would
    // create. The two values the quality code needs are set by hand: the chain's ID, which equals
    // its task ID, and the address where the test's encoder task listens.
    int OnInit() override
    {
        if (realStart)
            return CCapturechain::OnInit();
        m_nChainID = GetTaskID();
        m_addrPublishVideoEncoder = Here(PUBLISH_VIDEO_TASK_TYPE, static_cast<short>(m_nChainID));
        return 0;
    }
    // Steps posted by On() arrive as control messages too and have to be picked out first.
    // Whatever is not such a step goes to the chain's own handler, which is the code under test.
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (orx_test::RunClosure(msg))
            return 0;
        return CCapturechain::OnCtrlMsg(msg);
    }
    // Runs step on the chain's thread and waits for it.
    void On(std::function<void()> step) { ASSERT_EQ(0, orx_test::RunOn(this, std::move(step))); }
    void Init(bool first = true)
    {
        // Works on the chain's own request, so the preset and the start rung show up afterwards in
        // Req().
        On([&] { InitQos(m_req, first); });
    }
    // The record as the RTC service posts it: 14 words made with ACE_OS::malloc.
    void Post(const QosNotification &n)
    {
        auto *w = static_cast<uint32_t *>(ACE_OS::malloc(QosNotification::WORDS * sizeof(uint32_t)));
        // The position in this array is the whole format: a value in the wrong place would be read
        // as another field. The fifth word and the last four are not filled from the notification
        // and stay 0.
        const uint32_t words[QosNotification::WORDS] = {n.nBitrate,
                                                       n.nAcked,
                                                       n.nSpeed,
                                                       n.nLost,
                                                       0,
                                                       static_cast<uint32_t>(n.nRtt),
                                                       n.nIdle,
                                                       static_cast<uint32_t>(n.nTransport),
                                                       static_cast<uint32_t>(n.nRemoteInterval),
                                                       n.nRemoteAmount,
                                                       0,
                                                       0,
                                                       0,
                                                       0};
        std::memcpy(w, words, sizeof(words));
        CAsyncCtrlMsg msg(CTRL_QOS_NOTICE, w);
        ASSERT_EQ(0, PostOrxMessage(&msg, true));
        // An empty step behind the record: once it has run, the record has been handled too, and a
        // test may look at the results right after Post.
        On([] {});
    }
    int Apply(IChainVideoCapture *capture)
    {
        // A value that stays only if the step never ran, so it can't be mistaken for the result of
        // ApplyCaptureParameters.
        int rc = -2;
        On([&] {
            m_pCaptureVideo = capture;
            m_captureParams = CaptureParametersOf(m_req.m_stSettings);
            rc = ApplyCaptureParameters();
            // The capture is a local object of the test, so the chain must not keep the pointer
            // after this step.
            m_pCaptureVideo = nullptr;
        });
        return rc;
    }
    // The second start stage with test tasks in place of the publish and sub-stream encoders.
    void SecondStage(const COrxMsgAddr &publish, const COrxMsgAddr &sub)
    {
        On([&] {
            CNoService a, b;
            m_pPublishVideoEncoder = &a;
            m_pSubVideoEncoder = &b;
            m_addrPublishVideoEncoder = publish;
            m_addrSubVideoEncoder = sub;
            OnSetMediaCodecInfoRsp(nullptr, COrxMsgAddr(0, 0, 0, 0));
            // Both members point at locals of this step and must be cleared before it ends. The
            // pending list is emptied as well, so nothing of this stage is left waiting in the
            // chain.
            m_pPublishVideoEncoder = m_pSubVideoEncoder = nullptr;
            m_lstSecondPending.clear();
        });
    }
    int32_t PublishBitrate()
    {
        int32_t v = 0;
        // Read on the chain's thread, because in a real start the records that change the bitrate
        // arrive while the test is waiting.
        On([&] { v = m_req.m_stPublishLayer.m_nBitRate; });
        return v;
    }
    using CCapturechain::StopCapture;
    bool realStart = false;
    const CStartAVCaptureReq &Req() const { return m_req; }
    int32_t QosFlags() const { return m_nQosFlags; }
    int32_t SendSpeed() const { return m_nSendSpeed; }
    const CCaptureQos &Qos() const { return m_qos; }
};

// The framework creates the service through the factory, so the test never constructs the chain
// itself. The factory keeps the pointer as the way back to it.
class CQosChainFactory : public CCapturechainFactory {
public:
    CQosChainFactory(const CStartAVCaptureReq &req, short reply, bool realStart)
        : CCapturechainFactory(req, reply), m_bRealStart(realStart)
    {
    }
    COrxService *CreateOrxService() override
    {
        // The request, reply task and IDs have to be in place before the service starts, since
        // OnInit takes the chain's ID from the task ID.
        chain = new CQosChain;
        chain->realStart = m_bRealStart;
        chain->SetRequest(m_req);
        chain->SetReplyTaskID(m_nReplyTaskID);
        chain->SetTaskType(CCapturechain::TASK_TYPE);
        chain->SetTaskID(static_cast<short>(m_req.m_nChainID));
        return chain;
    }
    CQosChain *chain = nullptr;

private:
    bool m_bRealStart;
};

// The request most tests start from: 2000000 bit/s is 250 KB/s, the top rung of the 640x480
// ladder, and -1 in m_nLayerParam10 stands for no preset. The layer asks for 25 fps, so a 20 seen
// later comes from the rung.
CStartAVCaptureReq QosRequest(uint32_t flags = CCapturechain::CAPTURE_PUBLISH)
{
    CStartAVCaptureReq req;
    req.m_nChainID = kChain;
    req.m_nCaptureType = flags;
    req.m_stSettings.m_nWidth = 640;
    req.m_stSettings.m_nHeight = 480;
    req.m_stPublishLayer.m_nWidth = 640;
    req.m_stPublishLayer.m_nHeight = 480;
    req.m_stPublishLayer.m_nBitRate = 2000000;
    req.m_stPublishLayer.m_nFrameRate = 25;
    req.m_stPublishLayer.m_nLayerParam10 = -1;
    req.m_stSubLayer.m_nLayerParam10 = -1;
    return req;
}

// The 45343 bodies the encoder received, as 32-bit big-endian words.
std::vector<std::vector<uint32_t>> AdaptBodies(qvftest::CChainPeer &encoder)
{
    std::vector<std::vector<uint32_t>> out;
    // The peer's task fills the same list, so its mutex is held for the whole walk.
    std::lock_guard<std::mutex> g(encoder.task.mutex);
    for (auto it = encoder.task.msgs.begin(); it != encoder.task.msgs.end();) {
        COrxMsg *m = *it;
        // Messages of other types stay in the list for the test to take. An adapt message is freed
        // and erased, so each call returns only what has come since the last one.
        if (m->GetMsgType() != CQosStreamAdapt::kMsgType) {
            ++it;
            continue;
        }
        const uint8_t *b = reinterpret_cast<const uint8_t *>(m->GetMessageBodyPtr());
        std::vector<uint32_t> words;
        // Whole words only: a remainder of fewer than four bytes at the end of a body is not read.
        for (unsigned i = 0; i + 4 <= m->GetBodyLen(); i += 4)
            words.push_back(uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3]);
        out.push_back(words);
        ORX::FreeOrxMsg(m);
        it = encoder.task.msgs.erase(it);
    }
    return out;
}

class QosChain : public QosTables {
protected:
    void SetUp() override
    {
        QosTables::SetUp();
        // The peers stand at the addresses the chain sends to: the publish encoder of this chain,
        // and the task that the request names for replies.
        m_encoder.reset(new qvftest::CChainPeer(CCapturechain::PUBLISH_VIDEO_TASK_TYPE, kChain));
        m_sdk.reset(new qvftest::CChainPeer(CCapturechain::SDK_TASK_TYPE, kSdkTask));
    }
    void TearDown() override
    {
        // The chain ends while its peers and the test's clock still exist; only then are they
        // taken away.
        EndChain();
        m_encoder.reset();
        m_sdk.reset();
        QosTables::TearDown();
    }
    CQosChain *MakeChain(const CStartAVCaptureReq &req, bool realStart = false)
    {
        // Chains here share one task ID, so the previous one has to be gone before the next is
        // registered. A pointer or reference from an earlier MakeChain must not be used after
        // this.
        EndChain();
        m_factory.reset(new CQosChainFactory(req, kSdkTask, realStart));
        if (RegistOneOrxMqOrxService(m_factory.get()) != 0)
            return nullptr;
        return m_factory->chain;
    }
    void EndChain()
    {
        // Can be called with no chain at all, as on the first MakeChain. SyncExit comes before the
        // factory is released.
        if (m_factory && m_factory->chain) {
            EXPECT_EQ(0, m_factory->chain->SyncExit());
        }
        m_factory.reset();
    }
    // A chain publishing through the RTC service to server, whose answer sends the video to
    // videoPort across a link held at 400 kbit/s, on the real clock: from the RTC statistics and
    // the server's reports of what it received, the chain steps the publish encoder down from
    // 800 kbit/s to at most 400 kbit/s, and back up once lift() opened the link.
    void PublishAcrossAHeldLink(rtc_test::CFakeMediaServer &server, uint16_t videoPort,
                                const std::function<bool()> &lift)
    {
        m_encoder.reset();  // the real encoder takes its place
        // Gives the rungs 20, 40, 60, 80 and 100 KB/s. The start at 800000 bit/s is the top one,
        // and a link of 400 kbit/s carries 50 KB/s, so the first rung within the limit is 40 KB/s,
        // or 320000 bit/s. An FPS_STEP of 0 keeps 10 fps on all of them, which the search in the
        // encoder's log relies on.
        Rows("INSERT INTO T_QOS_POLICY_BASIC_CONFIG VALUES (320180, 20, 100, 10, 10, 2);"
             "INSERT INTO T_QOS_POLICY_STEP_CONFIG VALUES (320180, 100, 20, 0, 1);");
        vgtest::CTestAllocator allocator;
        for (int k = 0; k < CCaptureVideo::SOURCE_KINDS; ++k)
            CCaptureVideo::SetSourceAllocator(static_cast<CCaptureVideo::ESourceKind>(k), &allocator);
        // Takes the allocator out of the capture class on every way out of this function,
        // including a failed assertion. It is declared after the allocator and so is destroyed
        // before it.
        struct Restore {
            ~Restore()
            {
                for (int k = 0; k < CCaptureVideo::SOURCE_KINDS; ++k)
                    CCaptureVideo::SetSourceAllocator(static_cast<CCaptureVideo::ESourceKind>(k), nullptr);
            }
        } restore;

        CStartAVCaptureReq req = QosRequest(0x41);  // publish, video over the reliable layer
        req.m_nMediaFlag = 2;
        req.m_strServerIP = "127.0.0.1";
        req.m_nServerPort = server.TcpPort();
        req.m_strNatIP = "127.0.0.1";
        req.m_nNatPort = server.NatPort();
        req.m_strUUID = "token";
        req.m_stSettings.m_nAudioCodec = 2;
        req.m_stSettings.m_nWidth = 320;
        req.m_stSettings.m_nHeight = 180;
        req.m_stPublishLayer.m_nWidth = 320;
        req.m_stPublishLayer.m_nHeight = 180;
        req.m_stPublishLayer.m_nBitRate = 800000;
        req.m_stPublishLayer.m_nFrameRate = 10;
        req.m_stPublishLayer.m_nLayerParam4 = 1;
        req.m_stPublishLayer.m_nLayerParam5 = 1;
        orxtest::LogCapture log(LOG_GRADE_INFO);
        CQosChain *chain = MakeChain(req, true);
        ASSERT_NE(nullptr, chain);
        // The steps; whichever way they end, the capture stops before its source's allocator goes.
        [&] {
            // The chain asks the server first and gets the answer with the video port. Only after
            // the SDK task has its response is the source open, and then allocator.last can
            // deliver pictures.
            ASSERT_TRUE(orx_test::WaitFor([&] { return server.CountSignals(CRtcStreamInitReq::kMsgType) >= 1; }));
            ASSERT_TRUE(server.AnswerInit(static_cast<uint32_t>(-1), 0x5157, 0, videoPort));
            ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Take<CStartAVCaptureRsp>().size() == 1; }));
            ASSERT_NE(nullptr, allocator.last);
            EXPECT_EQ(800000, chain->PublishBitrate());

            // The server's reports of what it received (KB so far), as a media server sends them.
            const auto t0 = std::chrono::steady_clock::now();
            auto lastReport = t0;
            uint32_t reports = 0;
            // Sends at most one report a second, however often feed calls it. The byte count runs
            // from the start and is not a difference: 250000 bytes received so far are reported as
            // 250, next to the report's number and the milliseconds since t0.
            auto report = [&] {
                const auto now = std::chrono::steady_clock::now();
                if (now - lastReport < std::chrono::seconds(1))
                    return;
                lastReport = now;
                size_t bytes = 0;
                for (const auto &rtp : server.Media(1))
                    bytes += rtp.size();
                const uint32_t ms =
                    static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - t0).count());
                const uint32_t words[] = {0, static_cast<uint32_t>(bytes / 1000), 0, 0, 0, 0, ++reports, ms};
                // The body opens with a string, its length of 3 in four bytes and then the
                // letters, followed by the words with the high byte first.
                std::vector<uint8_t> body = {0, 0, 0, 3, 's', 'r', 'v'};
                for (uint32_t w : words)
                    for (int shift = 24; shift >= 0; shift -= 8)
                        body.push_back(static_cast<uint8_t>(w >> shift));
                server.SendAudioPacket(RTC_PKT_STREAM_STAT, body);
            };
            // Noise pictures a frame time apart, so the encoder spends all its rate, until pred holds.
            uint32_t seed = 1;
            // Returns true as soon as pred holds after a picture, and false when the time is up or
            // no picture can be made. The reports are sent from this loop as well, so the server
            // is silent whenever no pictures are being fed.
            auto feed = [&](const std::function<bool()> &pred, int seconds) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
                while (std::chrono::steady_clock::now() < end) {
                    report();
                    auto noise = [&](uint8_t *p, size_t n) {
                        for (size_t k = 0; k < n; ++k) {
                            // A linear congruential generator. The byte is taken from bit 16
                            // upwards because the low bits of such a generator repeat after a
                            // short period, and a repeating pattern would compress well.
                            seed = seed * 1103515245u + 12345u;
                            p[k] = static_cast<uint8_t>(seed >> 16);
                        }
                    };
                    CYUVFrame *f = vgtest::MakePicture(allocator.probe.pool, PIC_NV12, 320, 180, noise);
                    if (!f)
                        return false;
                    allocator.last->Deliver(f);
                    // Gives up the test's own reference; the picture has been handed to the source
                    // by then.
                    f->Release();
                    if (pred())
                        return true;
                    // 100 ms between pictures matches the 10 fps of the layer and of every rung.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                return false;
            };
            // The encoder's own line says what it took.
            auto encoderTook = [&](const std::function<bool(int)> &pred) {
                const std::string lines = log.Lines();
                const std::string key = "Receive QosStreamAdapt,Fps:10,BitRate:";
                for (size_t p = lines.find(key); p != std::string::npos; p = lines.find(key, p + 1))
                    if (pred(std::atoi(lines.c_str() + p + key.size())))
                        return true;
                return false;
            };
            auto atMost = [](int limit) { return [limit](int rate) { return rate <= limit; }; };
            // Both sides are asked: the bitrate in the chain's request and the one the encoder
            // logged. The first alone would not show that the message arrived.
            ASSERT_TRUE(feed([&] { return chain->PublishBitrate() <= 400000 && encoderTook(atMost(400000)); }, 40))
                << chain->PublishBitrate();
            const int32_t low = chain->PublishBitrate();

            // Drops the lines of the way down. A step such as 640000 logged there is above a low
            // of 320000 and would pass for the rise expected next.
            log.Take();
            ASSERT_TRUE(lift());
            auto above = [low](int rate) { return rate > low; };
            EXPECT_TRUE(feed([&] { return chain->PublishBitrate() > low && encoderTook(above); }, 40))
                << chain->PublishBitrate();
        }();
        // A failed assertion inside the lambda returns from the lambda only, so this is reached in
        // that case too, while the allocator is still alive.
        chain->On([&] { chain->StopCapture(); });
        // On failure only the lines with the statistics and the server's reports are shown, since
        // the full log of such a run would bury them.
        if (HasFailure()) {
            std::string lines = log.Lines(), shown;
            for (size_t p = 0, e; (e = lines.find('\n', p)) != std::string::npos; p = e + 1) {
                const std::string l = lines.substr(p, e - p);
                if (l.find("QosNotification tick") != std::string::npos ||
                    l.find("ReceiveStreamStat") != std::string::npos)
                    shown += l + "\n";
            }
            ADD_FAILURE() << "server received " << server.Media(1).size() << " video packets\n" << shown;
        }
    }
    std::unique_ptr<CQosChainFactory> m_factory;
    std::unique_ptr<qvftest::CChainPeer> m_encoder;
    std::unique_ptr<qvftest::CChainPeer> m_sdk;
};

TEST_F(QosChain, ARecordReachesTheEncoderAndTheLevelTheSdk)
{
    Rows(std::string(kLadder640) + "INSERT INTO T_QUALITY_CONFIG VALUES (0, 0); INSERT INTO T_QUALITY_CONFIG "
                                   "VALUES (1, 2); INSERT INTO T_QUALITY_CONFIG VALUES (2, 3);");
    CQosChain &chain = *MakeChain(QosRequest());
    chain.Init();
    // Flag 1 means this chain adapts. Without a preset, 2000000 bit/s picks rung 3, whose 20 fps
    // also becomes the rate of the capture.
    ASSERT_EQ(1, chain.QosFlags());
    EXPECT_EQ(3, chain.Qos().CurrentRung());
    EXPECT_EQ(20, chain.Req().m_stSettings.m_nFrameRate);  // the rung's, as the preset left it

    // The first record reports the level even without a new rung; the SDK task is away.
    m_sdk.reset();
    {
        orxtest::LogCapture log;
        chain.Post(Record(250, 250, 250));
        EXPECT_NE(std::string::npos, log.Lines().find("Send CCaptureQualityNotify fail.")) << log.Lines();
    }
    EXPECT_EQ(2000000, chain.SendSpeed());
    m_sdk.reset(new qvftest::CChainPeer(CCapturechain::SDK_TASK_TYPE, kSdkTask));
    ASSERT_TRUE(m_sdk->registered);
    chain.Post(Record(250, 250, 250));
    auto levels = m_sdk->Take<CCaptureQualityNotify>();
    ASSERT_EQ(1u, levels.size());
    // The level is the position of the rung in T_QUALITY_CONFIG's rows: the indexes are 0, 2 and
    // 3, so rung 3 is level 2. It arrives although the first attempt failed, so a level that could
    // not be sent is tried again with the next record.
    EXPECT_EQ(2, levels[0].m_nCurQuality);
    EXPECT_EQ(6, levels[0].m_nMaxQuality);  // no preset
    // The chain was already on rung 3, so there is nothing to tell the encoder even though the SDK
    // got a level.
    EXPECT_TRUE(AdaptBodies(*m_encoder).empty());

    // Down to rung 0 after the protection: the encoder gets it, fields in their order.
    m_clock.AdvanceMs(4000);
    chain.Post(Record(100, 100, 100));
    const auto bodies = AdaptBodies(*m_encoder);
    ASSERT_EQ(1u, bodies.size());
    // 10 is the frame rate, 800000 the bitrate, 19 the group length and 1 the mode. The chain's
    // own publish layer takes over the same values, as the next lines check.
    EXPECT_EQ((std::vector<uint32_t>{10, 800000, 0, 19, 1, 0}), bodies[0]);
    EXPECT_EQ(800000, chain.Req().m_stPublishLayer.m_nBitRate);
    EXPECT_EQ(10, chain.Req().m_stPublishLayer.m_nFrameRate);
    levels = m_sdk->Take<CCaptureQualityNotify>();
    ASSERT_EQ(1u, levels.size());
    EXPECT_EQ(0, levels[0].m_nCurQuality);

    // The same level again: nothing more to either.
    m_clock.AdvanceMs(4000);
    chain.Post(Record(100, 100, 100));
    EXPECT_TRUE(AdaptBodies(*m_encoder).empty());
    EXPECT_TRUE(m_sdk->Take<CCaptureQualityNotify>().empty());

    // An encoder that is gone: the rung is kept, the level waits for the next record.
    m_encoder.reset();
    m_clock.AdvanceMs(4000);
    // The record moves the rung back to 3, but the message to the encoder can't be delivered, and
    // the level is then held back as well. The second record brings no new rung and needs no
    // message to the encoder, so the level goes out.
    chain.Post(Record(250, 250, 250));
    EXPECT_EQ(3, chain.Qos().CurrentRung());
    EXPECT_TRUE(m_sdk->Take<CCaptureQualityNotify>().empty());
    chain.Post(Record(250, 250, 250));
    levels = m_sdk->Take<CCaptureQualityNotify>();
    ASSERT_EQ(1u, levels.size());
    EXPECT_EQ(2, levels[0].m_nCurQuality);
}

TEST_F(QosChain, ChainsThatDoNotAdaptSendNothing)
{
    // flags is the capture type of the request; wantFlags is the adaptation state after Init.
    struct Row {
        const char *name;
        std::string sql;
        uint32_t flags;
        int wantFlags;
        const char *line;
    };
    const std::string levels = "INSERT INTO T_QUALITY_CONFIG VALUES (0, 0);";
    // The first two chains have adaptation turned off, by the parameter or by a ladder that can't
    // be built. The recording chain keeps flag 1, since its ladder is complete, but has no publish
    // stream to adapt.
    const std::vector<Row> rows = {
        {"switched off in the configuration",
         std::string(kLadder640) + levels + "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('QVF_ENABLE_QOS', '0', 0, 0);",
         CCapturechain::CAPTURE_PUBLISH, 0, "Qos Disabled"},
        {"no basic row", "INSERT INTO T_QOS_POLICY_STEP_CONFIG VALUES (640480, 250, 50, 5, 2);" + levels,
         CCapturechain::CAPTURE_PUBLISH, 0, "init qos params failed, should disable qos"},
        {"recording only", std::string(kLadder640) + levels, CCapturechain::CAPTURE_RECORD, 1, ""},
    };
    for (const Row &r : rows) {
        Rows(r.sql);
        CQosChain &chain = *MakeChain(QosRequest(r.flags));
        orxtest::LogCapture log(LOG_GRADE_INFO);
        chain.Init();
        EXPECT_EQ(r.wantFlags, chain.QosFlags()) << r.name;
        // Past the protection after the start, so that silence can't be explained by the record
        // coming too soon.
        m_clock.AdvanceMs(4000);
        chain.Post(Record(100, 100, 100));
        // The send speed is kept for each of these chains, 100 * 8000 = 800000: the record is read
        // even when nothing follows from it.
        EXPECT_EQ(800000, chain.SendSpeed()) << r.name;
        EXPECT_TRUE(AdaptBodies(*m_encoder).empty()) << r.name;
        EXPECT_EQ(0u, m_sdk->Count()) << r.name;
        EXPECT_NE(std::string::npos, log.Lines().find(r.line)) << r.name;
    }
}

TEST_F(QosChain, PresetsAndTheCaptureFrameRateAtTheStart)
{
    Rows(std::string(kLadder640) + "INSERT INTO T_QUALITY_CONFIG VALUES (1, 1);");
    CStartAVCaptureReq req = QosRequest(CCapturechain::CAPTURE_PUBLISH | CCapturechain::CAPTURE_RECORD);
    req.m_stPublishLayer.m_nLayerParam10 = 1;  // rung 1: 150 KB/s at 15 fps
    req.m_stSubLayer.m_nWidth = 640;
    req.m_stSubLayer.m_nHeight = 480;
    req.m_stSubLayer.m_nBitRate = 2000000;
    req.m_stSubLayer.m_nFrameRate = 25;
    req.m_stSubLayer.m_nLayerParam10 = -1;  // the highest rung within 250 KB/s
    CQosChain &chain = *MakeChain(req);
    chain.Init();
    // 150 * 8000 = 1200000, although the request asked for 2000000. The preset is applied before
    // the start rung is chosen, so the ceiling below is 1 and adaptation can't go above the
    // preset.
    EXPECT_EQ(1200000, chain.Req().m_stPublishLayer.m_nBitRate);
    EXPECT_EQ(15, chain.Req().m_stPublishLayer.m_nFrameRate);
    EXPECT_EQ(29, chain.Req().m_stPublishLayer.m_nGopNum);
    EXPECT_EQ(2000000, chain.Req().m_stSubLayer.m_nBitRate);
    EXPECT_EQ(20, chain.Req().m_stSubLayer.m_nFrameRate);
    EXPECT_EQ(20, chain.Req().m_stSettings.m_nFrameRate);  // recording: the faster layer
    EXPECT_EQ(1, chain.Qos().Ceiling());

    // -2 is a desktop capture: no preset, the screen ladder.
    Rows(std::string(kLadder640) + "INSERT INTO T_SCREEN_CAPTURE_QOS_CONFIG VALUES (0, 300, 5, 2);");
    req = QosRequest();
    req.m_stPublishLayer.m_nLayerParam10 = -2;
    // The ladder is read from the tables during Init, so the new rows have to be there before. The
    // first chain ends here.
    CQosChain &screen = *MakeChain(req);
    orxtest::LogCapture log(LOG_GRADE_INFO);
    screen.Init();
    // The requested bitrate stays, since presets don't apply to a desktop. The ladder has the
    // single screen row, with a group length of 5 * 2 - 1 = 9.
    EXPECT_EQ(2000000, screen.Req().m_stPublishLayer.m_nBitRate);
    EXPECT_EQ((std::vector<Rung>{{300, 5, 9}}), Rungs(screen.Qos().Ladder()));
    EXPECT_NE(std::string::npos, log.Lines().find("get param failed because desktop capture"));
}

TEST_F(QosChain, ANarrowerCaptureRebuildsTheLadder)
{
    Rows(std::string(kLadder640) + "INSERT INTO T_QOS_POLICY_BASIC_CONFIG VALUES (320240, 30, 90, 5, 15, 2);"
                                   "INSERT INTO T_QOS_POLICY_STEP_CONFIG VALUES (320240, 90, 30, 5, 1);"
                                   "INSERT INTO T_QOS_POLICY_BASIC_CONFIG VALUES (160120, 10, 20, 5, 5, 1);");
    struct Row {
        int w, h;
        int wantW, wantH;
        std::vector<Rung> ladder;
    };
    // At 320x240 the key 320240 gives three rungs, and with BITRATE_NUM_PER_FPS 1 the rate goes up
    // on each. For 160x120 there is a basic row but no step row, so the build fails and the chain
    // keeps both the old ladder and the old publish size.
    const std::vector<Row> rows = {
        {320, 240, 320, 240, {{30, 5, 9}, {60, 10, 19}, {90, 15, 29}}},
        {640, 480, 640, 480, {{100, 10, 19}, {150, 15, 29}, {200, 15, 29}, {250, 20, 39}}},
        {160, 120, 640, 480, {{100, 10, 19}, {150, 15, 29}, {200, 15, 29}, {250, 20, 39}}},  // no steps: kept
    };
    for (const Row &r : rows) {
        CQosChain &chain = *MakeChain(QosRequest());
        chain.Init();
        CSizedCapture capture(r.w, r.h);
        // Returns 0 even where the new ladder can't be built: the capture goes on with the old
        // one.
        EXPECT_EQ(0, chain.Apply(&capture));
        const std::string at = std::to_string(r.w) + "x" + std::to_string(r.h);
        EXPECT_EQ(r.wantW, chain.Req().m_stPublishLayer.m_nWidth) << at;
        EXPECT_EQ(r.wantH, chain.Req().m_stPublishLayer.m_nHeight) << at;
        EXPECT_EQ(r.ladder, Rungs(chain.Qos().Ladder())) << at;
        // The ceiling is chosen again on the new ladder. The 250 KB/s of the request covers its
        // top rung in each case, so it is always the last index.
        EXPECT_EQ(static_cast<int>(r.ladder.size()) - 1, chain.Qos().Ceiling()) << at;
        // The settings take the size the capture delivers, also in the case where the publish
        // layer keeps 640x480.
        EXPECT_EQ(r.w, chain.Req().m_stSettings.m_nWidth) << at;
    }
}

TEST_F(QosChain, TheSubStreamEncoderGetsTheDerivedLayer)
{
    Rows(std::string(kLadder640) + "INSERT INTO T_SUBSTREAM_CONFIG VALUES (320, 30, 15, 2);");
    CStartAVCaptureReq req = QosRequest(CCapturechain::CAPTURE_PUBLISH | CCapturechain::CAPTURE_SUBSTREAM);
    req.m_stPublishLayer.m_nWidth = 1280;
    req.m_stPublishLayer.m_nHeight = 720;
    req.m_stPublishLayer.m_nLayerParam4 = 0;  // both encoders are configured in the second stage
    CQosChain &chain = *MakeChain(req);
    // Listens under the same chain ID as the publish encoder's peer but with the sub-stream's task
    // type, so the two messages can be told apart by where they arrive.
    qvftest::CChainPeer sub(CCapturechain::SUBSTREAM_VIDEO_TASK_TYPE, kChain);
    // Init isn't called: the sub-stream layer comes from its own table and the main layer's shape,
    // and needs no ladder.
    chain.SecondStage(m_encoder->Addr(), sub.Addr());
    const auto main = m_encoder->Take<CSetMediaCodecInfoReq>();
    ASSERT_EQ(1u, main.size());
    EXPECT_EQ(1280, main[0].m_stLayer.m_nWidth);
    const auto layers = sub.Take<CSetMediaCodecInfoReq>();
    ASSERT_EQ(1u, layers.size());
    const CCaptureLayer &l = layers[0].m_stLayer;
    EXPECT_EQ(320, l.m_nWidth);
    // 320 * 720 / 1280 is 180, rounded up to 192 as the next multiple of 16. The bitrate is 30 *
    // 8000 and the group length 15 * 2 - 1.
    EXPECT_EQ(192, l.m_nHeight);
    EXPECT_EQ(240000, l.m_nBitRate);
    EXPECT_EQ(15, l.m_nFrameRate);
    EXPECT_EQ(29, l.m_nGopNum);
    EXPECT_EQ(2, l.m_nLayerParam11);  // the sub-stream's stream type
}

// The link held by a relay on the video path (400 kbit/s, 20 ms each way, a queue of 300 ms)
// that lifts its limit on SIGUSR1.
TEST_F(QosChain, ThePublishRateFollowsAShapedLink)
{
    TuSetClockSource(m_prevClock);  // the relay and the RTC statistics run on real time
    rtc_test::CFakeMediaServer server;
    server.replyToSender = true;  // acknowledgements go back through the relay
    // The relay stands in front of the server's video port. The chain is told the relay's port as
    // the video port, so only video and its acknowledgements are held back, not the signalling.
    orxtest::ChildProcess relay({"python3", std::string(ORX_TEST_SUPPORT_DIR) + "/udp_shaping_relay.py",
                                 std::to_string(server.VideoPort()), "400000", "20", "0", "1", "300"});
    std::string line;
    // The relay prints the port it listens on once it is ready; the + 5 below skips the word "port
    // " in front of the number.
    ASSERT_TRUE(relay.WaitLine("port ", line, 30000));
    PublishAcrossAHeldLink(server, static_cast<uint16_t>(std::atoi(line.c_str() + 5)),
                           [&] { return ::kill(relay.Pid(), SIGUSR1) == 0 && relay.WaitLine("lifted", line, 10000); });
}

// The same link made by the kernel: netem holds the loopback of a network namespace of the
// test's own at 400 kbit/s with 20 ms each way and a queue of 16 packets (about 300 ms of full
// datagrams), for every packet on it: video, audio, acknowledgements, reports and signalling.
// Deleting the qdisc lifts the limit. The test runs itself again inside `unshare -rn` with
// ORX_QOS_NETEM_CHILD set; skipped, with the reason, where the namespace or netem cannot be had.
TEST_F(QosChain, ThePublishRateFollowsANetemLink)
{
    const std::string qdisc = "netem rate 400kbit delay 20ms limit 16";
    // True only in the inner run. The outer run starts that one, takes its exit code as the result
    // and returns before it creates a server.
    if (!orxtest::InShapedNamespace("ORX_QOS_NETEM_CHILD")) {
        const std::string why = orxtest::ShapedNamespaceUnavailable(qdisc);
        if (!why.empty())
            GTEST_SKIP() << why;
        EXPECT_EQ(0, orxtest::RunThisTestInShapedNamespace(qdisc, "ORX_QOS_NETEM_CHILD", 160));
        return;
    }
    TuSetClockSource(m_prevClock);  // netem's delays are real
    rtc_test::CFakeMediaServer server;
    // No relay here: the video goes straight to the server's port, since the loopback itself is
    // slow.
    PublishAcrossAHeldLink(server, server.VideoPort(),
                           [] { return orxtest::UnshapeLoopback(); });
}

} // namespace

namespace {
// What one call of the callback delivered. The user field keeps the pointer itself, which shows
// that the object passed in is the one that came back.
struct PcmSeen {
    unsigned bytes = 0, rate = 0, channels = 0;
    void *user = nullptr;
};
// The user pointer has to be a PcmSeen. The samples are not looked at.
void RecordPcm(void *pcm, unsigned bytes, unsigned rate, unsigned channels, void *user)
{
    auto *seen = static_cast<PcmSeen *>(user);
    seen->bytes = bytes;
    seen->rate = rate;
    seen->channels = channels;
    seen->user = user;
    (void)pcm;
}
}  // namespace

// The SDK's capture parameters name the host's PCM callback and user last; the audio capture's
// parameters carry both, so the capture can call the host with rate and channels.
TEST(CaptureParameters, TheMicrophoneCallbackReachesTheAudioCapture)
{
    PcmSeen seen;
    CCapParameters sdk;
    // The SDK structure carries the function and the user pointer as plain integers. They become
    // typed pointers again on the way through the request and CaptureParametersOf, and the call
    // below proves that they survive it.
    sdk.m_nTrailing1 = reinterpret_cast<intptr_t>(&RecordPcm);
    sdk.m_nTrailing2 = reinterpret_cast<intptr_t>(&seen);
    const CStartAVCaptureReq req = QVF_MSG::MakeStartAVCaptureReq(sdk, std::string(), std::string());
    const CCaptureParameters p = CCapturechain::CaptureParametersOf(req.m_stSettings);
    ASSERT_EQ(p.m_pfnPcmCallback, &RecordPcm);
    ASSERT_EQ(p.m_pPcmUser, &seen);
    short pcm[320] = {};
    // The size is in bytes: 320 samples of two bytes are 640, or 160 stereo frames.
    p.m_pfnPcmCallback(pcm, sizeof pcm, 48000, 2, p.m_pPcmUser);
    EXPECT_EQ(seen.bytes, sizeof pcm);
    EXPECT_EQ(seen.rate, 48000u);
    EXPECT_EQ(seen.channels, 2u);
    EXPECT_EQ(seen.user, &seen);

    // Settings that name no callback must give null pointers and not leftover values, so that a
    // capture can tell there is no one to call.
    const CCaptureParameters none = CCapturechain::CaptureParametersOf(CCaptureSettings());
    EXPECT_EQ(none.m_pfnPcmCallback, nullptr);
    EXPECT_EQ(none.m_pPcmUser, nullptr);
}
