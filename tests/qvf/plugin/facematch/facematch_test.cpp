// The face matching service with a processor of scripted scores: the threshold, one face against
// several black-list faces, the interval and property 65, deactivation, the enabling request and
// its cycles, black-list files written by python3, snapshots checked with ffprobe, the alarm's
// bytes, and every frame released exactly once on every path.
#include "facematch_test_util.h"

#include <sys/stat.h>

#include <future>

#include "qvf/message/qvf_msg_build.h"
#include "support/orx_test_logcapture.h"

using fmtest::CTestFaceFrame;
using fmtest::Group;
using fmtest::Rig;
using fmtest::Script;
using fmtest::TraceCapture;
using fmtest::WriteBlackList;

namespace {

// Runs the face matching service on its own task thread and judges it by what leaves it: alarms at
// a peer task, frame reference counts, trace and log lines, and snapshot files. A test sets the
// scores in the script, enables the service with black-list files, moves the clock by hand and
// posts frames. Posting waits until the frame is handled, so the checks that follow can read the
// script and the service without sleeping. The script is shared through one static pointer, which
// has to be set before a processor is made and stay set until the rig is gone.
const SFaceInfo kFace{10, 10, 40, 40, 1};

class Facematch : public ::testing::Test {
protected:
    // The scripted processor uses this pointer without a null check, even in its destructor. The
    // rig is a local of the test body, so it is torn down before TearDown clears the pointer.
    void SetUp() override { fmtest::CurrentScript() = &script; }
    void TearDown() override { fmtest::CurrentScript() = nullptr; }

    // A black list of n faces whose features are 0..n-1 (the score index), codes Pi and Mi.
    std::string List(const std::string &name, int n, int first = 0)
    {
        // The index is both the code suffix and the feature byte, so first lets several files
        // share one score table: List("b.bin", 2, 1) writes P1|M1|01 and P2|M2|02, which pick
        // scores[1] and scores[2].
        std::vector<std::string> items;
        for (int i = first; i < first + n; ++i) {
            // Two hex digits and the terminator fit, so indexes must stay below 256; 256 would be
            // cut to "10" and pick the wrong score.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", i);
            items.push_back("P" + std::to_string(i) + "|M" + std::to_string(i) + "|" + hex);
        }
        const std::string path = dir / name;
        EXPECT_TRUE(WriteBlackList(path, "1.0.0", items));
        return path;
    }

    Script script;
    orxtest::TempDir dir{"facematch"};
};

TEST_F(Facematch, ScoresAboveTheThresholdRaiseOneAlarmEachInLoadOrder)
{
    Rig rig;
    ASSERT_EQ(rig.Enable({Group("G1", List("a.bin", 1)), Group("G2", List("b.bin", 2, 1))}), 0);
    ASSERT_NE(rig.svc->GetProcessor(), nullptr);
    ASSERT_EQ(rig.svc->GetBlackList().size(), 3u);
    // The destructor is private, so the frame lives on the heap and goes by Release. The test's
    // own reference keeps it alive while the count is read.
    CTestFaceFrame *f = new CTestFaceFrame(64, 48, {kFace});

    struct Case {
        std::vector<float> scores;
        std::vector<int> similarity;  // one per alarm, in order
    };
    // The threshold is exclusive: 0.56 raises nothing, 0.5601 does. Similarity is the percentage
    // cut down, not rounded, so 0.999 gives 99. 0.7f lies just under 0.7, and cutting its product
    // with 100 taken in double would give 69 instead of the 70 expected here.
    const Case cases[] = {
        {{0.56f, 0.1f, 0.0f}, {}},
        {{0.5601f, 0.1f, 0.0f}, {56}},
        {{0.1f, 0.999f, 1.0f}, {99, 100}},
        {{0.7f, 0.8f, 0.9f}, {70, 80, 90}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.scores));
        script.scores = c.scores;
        // One second exceeds the 500 ms interval that Enable sets by default, so every case gets
        // its own pass.
        rig.clock.AdvanceMs(1000);
        rig.Post(f);
        // Post took one extra reference for the service; a count back at 1 means it was given back
        // exactly once.
        EXPECT_EQ(f->GetRetainCount(), 1);
        const std::vector<CFaceAlarmNotify> alarms = rig.Alarms();
        ASSERT_EQ(alarms.size(), c.similarity.size());
        size_t k = 0;
        // i walks the black-list faces in load order while k moves only past those above the
        // threshold, so a wrong order shows up as wrong codes.
        for (size_t i = 0; i < c.scores.size(); ++i) {
            if (c.scores[i] <= 0.56f)
                continue;
            const CFaceAlarmNotify &a = alarms[k];
            EXPECT_EQ(a.m_nSimilarity, c.similarity[k]);
            // Index 0 came from a.bin in G1, indexes 1 and 2 from b.bin in G2.
            EXPECT_STREQ(a.m_strGroupCode.c_str(), i == 0 ? "G1" : "G2");
            EXPECT_EQ(std::string(a.m_strPicCode.c_str()), "P" + std::to_string(i));
            EXPECT_EQ(std::string(a.m_strPersonCode.c_str()), "M" + std::to_string(i));
            // No snapshot folder was given to Enable, so the alarm has no picture path.
            EXPECT_STREQ(a.m_strThumbPath.c_str(), "");
            EXPECT_STREQ(a.m_strFeaturePath.c_str(), "");
            // "YYYY-MM-DD_hh_mm_ss(ms)"
            const std::string when = a.m_strDetectTime.c_str();
            // The date and time take 19 characters, then come a bracket, at least one digit and
            // the closing bracket, hence 22. The size is tested first so that the indexes after it
            // stay in range.
            EXPECT_EQ(when.size() >= 22 && when[4] == '-' && when[10] == '_' && when[19] == '(' && when.back() == ')',
                      true)
                << when;
            ++k;
        }
    }
    // Four passes with one face make 4 extractions, each compared with all three black-list faces:
    // 12 matches. A hit does not end the comparison.
    EXPECT_EQ(script.extracts.load(), 4);
    EXPECT_EQ(script.matches.load(), 12);
    f->Release();
}

TEST_F(Facematch, PassesKeepTheirIntervalAndHoldProperty65)
{
    // Declared before the rig so that it is destroyed after it: the service thread has ended by
    // the time the previous log callback is put back.
    TraceCapture trace;
    Rig rig;
    // Enabled with an empty list: frames are taken and released, nothing is extracted and the
    // pass time stays unset.
    ASSERT_EQ(rig.Enable(std::vector<CFaceGroupItem>()), 0);
    CTestFaceFrame *f = new CTestFaceFrame(64, 48, {kFace, {20, 4, 60, 44, 2}});
    rig.Post(f);
    EXPECT_EQ(f->GetRetainCount(), 1);
    EXPECT_EQ(script.extracts.load(), 0);
    EXPECT_EQ(rig.svc->GetLastExtraction(), 0u);

    ASSERT_EQ(rig.Enable({Group("G", List("a.bin", 1))}), 0);
    // The clock moves only through AdvanceMs, so the tick read here is exactly the one the pass
    // must record.
    const uint32_t t0 = TuGetTickCount();
    rig.Post(f);
    EXPECT_EQ(rig.svc->GetLastExtraction(), t0);
    EXPECT_EQ(script.extracts.load(), 2);  // both faces, in order
    ASSERT_EQ(script.faces.size(), 2u);
    EXPECT_EQ(script.faces[1].nLeft, 20);
    EXPECT_EQ(script.faces[1].nOrientation, 2);
    // The processor samples the property inside ExtractFeature: it must read 1 during the pass and
    // be back at 0 once the frame is handled.
    EXPECT_EQ(script.propertyInCallback, (std::vector<int>{1, 1}));
    EXPECT_EQ(tbasic_get_system_property(CFacematch::PROP_FACE_PASS), 0);
    EXPECT_EQ(trace.Count("Extract face, 20, 4, 60, 44"), 1);

    struct Step {
        uint32_t advance;
        int extracts;
    };
    // With an interval of 500, t0+499 is too early twice, t0+500 is due and adds two extractions,
    // t0+600 is too early again and t0+1000 is due. Skipped frames must not move the recorded
    // time, or the step of 1 ms would not start a pass.
    const Step steps[] = {{499, 2}, {0, 2}, {1, 4}, {100, 4}, {400, 6}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.advance);
        rig.clock.AdvanceMs(s.advance);
        rig.Post(f);
        EXPECT_EQ(script.extracts.load(), s.extracts);
        EXPECT_EQ(f->GetRetainCount(), 1);
        EXPECT_EQ(tbasic_get_system_property(CFacematch::PROP_FACE_PASS), 0);
    }
    // A frame of another kind carries no faces: a pass, nothing extracted.
    rig.clock.AdvanceMs(1000);
    CTestFaceFrame *none = new CTestFaceFrame(64, 48, {});
    // The clock step before this made a pass due, so a count still at 6 comes from the empty face
    // list and not from the interval.
    rig.Post(none);
    EXPECT_EQ(script.extracts.load(), 6);
    EXPECT_EQ(none->GetRetainCount(), 1);
    none->Release();
    f->Release();
}

TEST_F(Facematch, AfterServiceDeactiveEveryFrameIsDiscarded)
{
    TraceCapture trace;
    Rig rig;
    ASSERT_EQ(rig.Enable({Group("G", List("a.bin", 1))}), 0);
    // The rig's destructor calls this again, so a second call has to be harmless.
    rig.svc->ServiceDeactive();
    CTestFaceFrame *f = new CTestFaceFrame(64, 48, {kFace});
    for (int i = 0; i < 3; ++i) {
        // Going past the interval rules it out as the reason why nothing is extracted.
        rig.clock.AdvanceMs(1000);
        rig.Post(f);
    }
    EXPECT_EQ(f->GetRetainCount(), 1);
    EXPECT_EQ(trace.Count("DiscardYUV"), 3);
    EXPECT_EQ(script.extracts.load(), 0);
    f->Release();
}

TEST_F(Facematch, RequestsSwitchTheProcessorAndReloadTheList)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    Rig rig;
    EXPECT_EQ(orx_test::QueryServiceTypes(rig.svc, rig.svc), (std::vector<int>{45059}));
    const std::string a = List("a.bin", 2);
    ASSERT_EQ(rig.Enable({Group("G", a)}, "D:/snaps", 700), 0);
    IFaceFeatureProcessor *first = rig.svc->GetProcessor();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rig.svc->GetInterval(), 700u);
    // A folder without a final separator gets a slash; the later one ending in a backslash is kept
    // as it is.
    EXPECT_EQ(rig.svc->GetSnapshotFolder(), "D:/snaps/");
    EXPECT_EQ(rig.svc->GetAlarmReceiver().GetTaskType(), Rig::ALARM_TYPE);
    EXPECT_EQ(rig.svc->GetAlarmReceiver().GetTaskID(), Rig::ALARM_ID);
    // Two faces read from one group's file.
    EXPECT_NE(log.Lines().find("Read faces from blank list, count 2, blacklist size 1"), std::string::npos);

    // Enabling again: the list is read afresh (a third face now), the processor stays.
    ASSERT_TRUE(WriteBlackList(a, "1.0.0", {"X|Y|00", "X|Y|01", "X|Y|02"}));
    ASSERT_EQ(rig.Enable({Group("G", a)}, "D:\\snaps\\"), 0);
    EXPECT_EQ(rig.svc->GetProcessor(), first);
    EXPECT_EQ(rig.svc->GetBlackList().size(), 3u);
    EXPECT_EQ(rig.svc->GetSnapshotFolder(), "D:\\snaps\\");
    // The equal pointer alone could be a reused address; the count of processors made proves that
    // it is the same object.
    EXPECT_EQ(script.made.load(), 1);

    // Off: the processor goes, the list stays; on again: a new processor, the list reloaded.
    CEnableFaceProcessReq off;
    ASSERT_EQ(rig.Enable(off), 0);
    EXPECT_EQ(rig.svc->GetProcessor(), nullptr);
    EXPECT_EQ(script.deleted.load(), 1);
    EXPECT_EQ(script.uninits.load(), 1);
    EXPECT_EQ(rig.svc->GetBlackList().size(), 3u);
    ASSERT_TRUE(WriteBlackList(a, "1.0.0", {"X|Y|00"}));
    ASSERT_EQ(rig.Enable({Group("G", a)}), 0);
    EXPECT_NE(rig.svc->GetProcessor(), nullptr);
    EXPECT_EQ(script.made.load(), 2);
    EXPECT_EQ(rig.svc->GetBlackList().size(), 1u);
    // This request named no folder, and the earlier one is not carried over.
    EXPECT_EQ(rig.svc->GetSnapshotFolder(), "");

    // A processor that cannot start: none, logged; frames still toggle the property and go back.
    ASSERT_EQ(rig.Enable(off), 0);
    // Init runs while the request is handled, so the result must be set before Enable.
    script.initResult = false;
    ASSERT_EQ(rig.Enable({Group("G", a)}), 0);
    EXPECT_EQ(rig.svc->GetProcessor(), nullptr);
    // Two were deleted by the two switch-offs, and the third is the one whose Init failed.
    EXPECT_EQ(script.deleted.load(), 3);
    EXPECT_NE(log.Lines().find("Create Face Feature Processor Failed!!!"), std::string::npos);
    CTestFaceFrame *f = new CTestFaceFrame(64, 48, {kFace});
    rig.Post(f);
    EXPECT_EQ(f->GetRetainCount(), 1);
    EXPECT_EQ(rig.svc->GetLastExtraction(), 0u);
    f->Release();

    // A body that does not decode: -1 and the one warning; another type: 0.
    COrxMsg *bad = orx_test::MakeMsg(45059, COrxMsgAddr(), 7);
    int rc = 0;
    // The handler runs on the service's thread, as with a real message, and the message stays the
    // test's to free.
    rig.OnService([&] { rc = rig.svc->OnOrxServiceMessage(bad); });
    ORX::FreeOrxMsg(bad);
    EXPECT_EQ(rc, -1);
    EXPECT_NE(log.Lines().find("decode msg error,  msg type:45059"), std::string::npos);
    COrxMsg *other = orx_test::MakeMsg(45060, COrxMsgAddr(), 7);
    rig.OnService([&] { rc = rig.svc->OnOrxServiceMessage(other); });
    ORX::FreeOrxMsg(other);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(log.Lines().find("unknow msg type:45060"), std::string::npos);
}

TEST_F(Facematch, BlackListFilesAsOneTable)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    TraceCapture trace;
    const std::string big = "PIC|PER|" + std::string(2 * 40, 'a');
    // 63 characters is the longest code accepted; 64 is the first length refused.
    const std::string code63(63, 'c'), code64(64, 'c');
    struct Case {
        const char *name;
        std::string version;
        std::vector<std::string> items;
        std::vector<std::string> pics;  // picture codes read, in order
        const char *logged;
    };
    // A wrong version is logged and nothing is read. A bad record ends the reading but keeps what
    // came before it: with a 64-character code in the second record, p1 stays and p3 is never
    // reached.
    const Case cases[] = {
        {"two whole records", "1.0.0", {"p1|m1|00", "p2|m2|0102"}, {"p1", "p2"}, nullptr},
        {"empty codes", "1.0.0", {"||00"}, {""}, nullptr},
        {"version 1.0.1", "1.0.1", {"p1|m1|00"}, {}, "black list file version 1.0.1 not match 1.0.0 !!!"},
        {"seven bytes", "-", {"raw:312e302e300000"}, {}, "black list file version  not match 1.0.0 !!!"},
        {"header only", "1.0.0", {}, {}, nullptr},
        {"picture code of 63 kept", "1.0.0", {code63 + "|m|00"}, {code63}, nullptr},
        {"picture code of 64 ends the file", "1.0.0", {"p1|m1|00", code64 + "|m|00", "p3|m3|00"}, {"p1"}, nullptr},
        {"person code of 64 ends the file", "1.0.0", {"p1|m1|00", "p2|" + code64 + "|00"}, {"p1"}, nullptr},
        {"feature size 0 ends the file", "1.0.0", {"p1|m1|00", "raw:0100000061010000006200000000"}, {"p1"}, nullptr},
        {"negative feature size", "1.0.0", {"p1|m1|00", "raw:01000000610100000062ffffffff00"}, {"p1"}, nullptr},
        {"feature of 1 MiB + 1", "1.0.0", {"p1|m1|00", "raw:01000000610100000062" "01001000" "00"}, {"p1"}, nullptr},
        {"cut feature", "1.0.0", {"p1|m1|00", "raw:0100000061010000006204000000aabb"}, {"p1"}, nullptr},
        {"cut length", "1.0.0", {"p1|m1|00", "raw:0100"}, {"p1"}, nullptr},
    };
    std::vector<fmtest::ListFile> files;
    // The size is taken before the push, so case 0 goes to g0.bin and files[k] belongs to
    // cases[k]. Writing them together costs one python3 run instead of one per case.
    for (const Case &c : cases)
        files.push_back({dir / ("g" + std::to_string(files.size()) + ".bin"), c.version, c.items});
    const std::string good = dir / "good.bin";
    files.push_back({good, "1.0.0", {"p|m|00"}});
    ASSERT_TRUE(fmtest::WriteBlackLists(files));
    Rig rig;
    size_t k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the log so that a message found below comes from this case.
        log.Take();
        // Enabling succeeds even when the file is refused, and the new list replaces the previous
        // case's faces.
        ASSERT_EQ(rig.Enable({Group("G", files[k++].path)}), 0);
        std::vector<std::string> pics;
        // The list is read on the thread that also reloads it.
        rig.OnService([&] {
            for (const SBlackListFace &f : rig.svc->GetBlackList())
                pics.push_back(f.m_strPicCode.c_str());
        });
        EXPECT_EQ(pics, c.pics);
        if (c.logged)
            EXPECT_NE(log.Lines().find(c.logged), std::string::npos) << log.Lines();
    }
    // A missing file is traced and skipped; the files around it still count.
    ASSERT_EQ(rig.Enable({Group("A", dir / "none.bin"), Group("B", good)}), 0);
    EXPECT_EQ(trace.Count("not exist"), 1);
    EXPECT_EQ(rig.svc->GetBlackList().size(), 1u);
}

// The snapshots' sizes as ffprobe reads them; the codes kept inside the folder; the modes.
TEST_F(Facematch, SnapshotsAreScaledNamedSafelyAndPrivate)
{
    if (!orxtest::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe not installed";
    Rig rig;
    // The test makes neither level of this path; the service has to create them.
    const std::string folder = dir / "snaps/inner";
    const std::string list = dir / "s.bin";
    ASSERT_TRUE(WriteBlackList(list, "1.0.0", {"../../x|p/q|00"}));
    ASSERT_EQ(rig.Enable({Group("../g", list)}, folder), 0);
    struct Case {
        uint32_t w, h, outW, outH;
    };
    // The longer side is brought down to 640 and the other follows: 1920x1080 is divided by 3 to
    // give 640x360, and 480x800 is multiplied by 0.8 to give 384x640. 640x480 already fits and is
    // unchanged.
    const Case cases[] = {{1920, 1080, 640, 360}, {480, 800, 384, 640}, {640, 480, 640, 480}, {1000, 1000, 640, 640}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        uint32_t w = c.w, h = c.h;
        // Both arguments are changed in place, hence the copies of the case's values.
        CFacematch::SnapshotSize(w, h);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
        rig.clock.AdvanceMs(1000);
        CTestFaceFrame *f = new CTestFaceFrame(c.w, c.h, {kFace});
        rig.Post(f);
        EXPECT_EQ(f->GetRetainCount(), 1);
        f->Release();
        const std::vector<CFaceAlarmNotify> alarms = rig.Alarms();
        ASSERT_EQ(alarms.size(), 1u);
        const std::string thumb = alarms[0].m_strThumbPath.c_str();
        EXPECT_STREQ(alarms[0].m_strPicCode.c_str(), "../../x");  // the alarm keeps the codes
        EXPECT_STREQ(alarms[0].m_strGroupCode.c_str(), "../g");
        // The file must lie directly in the folder: the path starts with it and has no further
        // slash, although all three codes contain one.
        ASSERT_EQ(thumb.compare(0, folder.size() + 1, folder + "/"), 0) << thumb;
        EXPECT_EQ(thumb.find('/', folder.size() + 1), std::string::npos) << thumb;
        // Group "../g" becomes "___g", person "p/q" becomes "p_q" and picture "../../x" becomes
        // "______x", joined by underscores. s90 is the default score of 0.9, and 20 begins the
        // year.
        EXPECT_EQ(thumb.substr(folder.size() + 1, 23), "___g_p_q_______x_s90_20");
        const std::string probe = orxtest::ShellOutput(
            "ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + thumb + "'");
        EXPECT_EQ(probe, std::to_string(c.outW) + "," + std::to_string(c.outH) + "\n");
        struct stat st;
        ASSERT_EQ(::stat(thumb.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Dots, slashes, backslashes and spaces each become one underscore; letters, digits, '-' and
    // '_' stay.
    EXPECT_EQ(CFacematch::SafeNameCode("a.b/c\\d e-f_G9"), "a_b_c_d_e-f_G9");
}

// The alarm as sent: 45056 from the service to the receiver, strings + 28 bytes, big-endian.
TEST_F(Facematch, AlarmBodyIsStringsPlus28)
{
    CFaceAlarmNotify a;
    a.m_strGroupCode = "G";
    a.m_strPicCode = "PC";
    a.m_strPersonCode = "M";
    a.m_nSimilarity = 57;
    a.m_strDetectTime = "T";
    a.m_strThumbPath = "/s";
    // The texts have 1+2+1+1+2 = 7 characters. The 28 are six string lengths of 4 bytes and the
    // 4-byte similarity; the empty feature path still takes its length, ahead of the thumb path.
    ASSERT_EQ(QVF_MSG::BinarySize(a), 7u + 28u);
    std::vector<uint8_t> body(QVF_MSG::BinarySize(a));
    QVF_MSG::EncodeBinary(a, reinterpret_cast<char *>(body.data()));
    const std::vector<uint8_t> golden = {0, 0, 0, 1, 'G', 0, 0, 0, 2, 'P', 'C', 0, 0, 0, 1, 'M', 0, 0, 0, 57,
                                         0, 0, 0, 1, 'T', 0, 0, 0, 0, 0, 0, 0, 2, '/', 's'};
    EXPECT_EQ(body, golden);

    Rig rig;
    ASSERT_EQ(rig.Enable({Group("G", List("a.bin", 1))}), 0);
    CTestFaceFrame *f = new CTestFaceFrame(64, 48, {kFace});
    rig.Post(f);
    f->Release();
    // Alarms() returns only the decoded records, so the message itself is looked at in the peer's
    // queue, under its mutex, to see type and addresses.
    std::lock_guard<std::mutex> g(rig.alarms.task.mutex);
    ASSERT_EQ(rig.alarms.task.msgs.size(), 1u);
    const COrxMsg *m = rig.alarms.task.msgs[0];
    EXPECT_EQ(m->GetMsgType(), 45056);
    EXPECT_EQ(m->GetSrcMsgAddr().GetTaskType(), Rig::TYPE);
    EXPECT_EQ(m->GetSrcMsgAddr().GetTaskID(), Rig::ID);
    EXPECT_EQ(m->GetDesMsgAddr().GetTaskType(), Rig::ALARM_TYPE);
    EXPECT_EQ(m->GetDesMsgAddr().GetTaskID(), Rig::ALARM_ID);
}

// Frames still queued when the task ends are released by the exit.
TEST_F(Facematch, FramesQueuedAtExitAreReleased)
{
    Rig rig;
    ASSERT_EQ(rig.Enable({Group("G", List("a.bin", 1))}), 0);
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    // The closure holds the service thread at the gate, so the frames posted next stay queued
    // behind it.
    ASSERT_EQ(0, orx_test::PostRun(rig.svc, [gate] { gate.wait(); }));
    CTestFaceFrame *f = new CTestFaceFrame(64, 48, {kFace});
    for (int i = 0; i < 4; ++i) {
        // Rig::Post would wait for the blocked thread forever, so the reference and the message
        // are made by hand. The count reaches 5 with all four queued.
        f->Retain();
        CAsyncCtrlMsg msg(CFacematch::MSG_FACE_FRAME, f);
        ASSERT_EQ(0, rig.svc->PostOrxMessage(&msg, true));
    }
    // Exit is asked for before the gate opens, so the thread finds the request as soon as it goes
    // on.
    rig.svc->Exit();
    go.set_value();
    EXPECT_TRUE(orx_test::WaitFor([&] { return rig.destroyed.load(); }));
    EXPECT_EQ(f->GetRetainCount(), 1);
    f->Release();
    // The service has already been destroyed; null keeps the rig's destructor from touching it.
    rig.svc = nullptr;
}

}  // namespace
