// The demo's play, capture and LAN controls against a recording panel: the URL list dispatched
// by line kind, playback lines, the capture's arguments from the settings (flags, OSD, QoS,
// face detection), work that waits for a crypto session, the LAN device box, and the peer
// protocol with its notices (a new view leaves the earlier one; a peer's text reaches the
// notifier clean and cut, after "--").
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "qvf/win32/view_panel_demo/demo_actions.h"
#include "recording_panel.h"

namespace {

using Strings = std::vector<std::string>;

// Drives the demo's control logic without a window or a network. The fixture's tests call
// CDemoActions directly, and its effects come back by two routes: the lines kept by the recording
// panel, and the vectors and counters filled by the hooks. SetUp writes the settings file first,
// then builds the hooks and the actions object over both, and attaches the panel last. A test
// steers the outcome by setting answerYes_, sessionMissing_, a panel field or a settings key
// before a call, and clears panel_.calls between steps because the lists are compared whole.
class DemoActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/demo_actions_XXXXXX";
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no body runs with a
        // null ini_ or actions_.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ini_.reset(new demo::CIniFile(root_));
        // The draw always answers 7, so the values drawn for a new file are the same in every run.
        ini_->WriteDefaultSettings([](int) { return 7; });
        demo::CDemoActions::Hooks hooks;
        hooks.notify = [this](const Strings &args) { notices_.push_back(args); };
        hooks.log = [this](const std::string &l) { logs_.push_back(l); };
        hooks.askTalk = [this](const std::string &q) {
            questions_.push_back(q);
            return answerYes_;
        };
        hooks.warn = [this](const std::string &w) { warnings_.push_back(w); };
        hooks.saveSettings = [this] { ++saves_; };
        // Returning true means the session is missing and the work must not start. The call id and
        // bit are kept as "id:bit" text.
        hooks.waitForSession = [this](int callId, int bit) {
            waited_.push_back(std::to_string(callId) + ":" + std::to_string(bit));
            return sessionMissing_;
        };
        hooks.sendFaceDetection = [this] { ++faceRequests_; };
        actions_.reset(new demo::CDemoActions(*ini_, hooks));
        actions_->setPanel(&panel_);
    }
    // Runs before the fixture's members are destroyed, so the directory goes while ini_ and
    // actions_ still exist.
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    std::string root_;
    std::unique_ptr<demo::CIniFile> ini_;
    // Declared before actions_, like ini_, so both are destroyed after the object that was given
    // them.
    demotest::RecordingPanel panel_;
    std::unique_ptr<demo::CDemoActions> actions_;
    std::vector<Strings> notices_;
    Strings logs_, questions_, warnings_, waited_;
    bool answerYes_ = true;
    bool sessionMissing_ = false;
    int saves_ = 0, faceRequests_ = 0;
};

// The window number is the line's place among the non-blank lines, playable or not. In the "rtc"
// list the blank line takes no number, but "junk" takes 5 and starts nothing, so the last URL
// plays in window 6.
TEST_F(DemoActions, RealPlayDispatchesEachLineByItsKind)
{
    const std::string clip = root_ + "/clip.mp4";
    std::ofstream(clip) << "x";
    struct Case {
        const char *name;
        // Ends up as the tsType argument of the URL plays and also picks the export: with 2 an
        // rtsp line goes through StartRealPlayByServiceUrl, with 1 through StartRealPlayByUrl.
        int protocol;
        std::string list;
        Strings calls;
    } cases[] = {
        {"rtc", 2,
         "rtsp://h/live\r\n\r\n" + clip + "\r\nlan://10.0.0.2/cam\r\na-b-c-d\r\njunk\r\nrtsp://h/two\r\n",
         {"StartRealPlayByServiceUrl 1,10.1.1.1,9012,rtsp://h/live,cap,127.0.0.1,19010,0,0,0,rtc,true,true,true,2,0",
          "StartPlayFile 2," + clip + ",,true,true,0", "SendCommonUDPMsg 10.0.0.2,1,0,cam",
          "StartLanRealPlay 3,10.0.0.2,cam,false,true,true,0",
          "StartRealPlayByServiceUrl 4,10.1.1.1,9012,a-b-c-d,cap,,0,0,0,0,tuple,true,true,false,2,0",
          "StartRealPlayByServiceUrl 6,10.1.1.1,9012,rtsp://h/two,cap,127.0.0.1,19010,0,0,0,rtc,true,true,false,2,0"}},
        {"tcp", 1, "rtsp://h/live\nlan://10.0.0.3\n",
         // The device watched since the first list is left before the new one is watched.
         {"StartRealPlayByUrl 1,rtsp://h/live,cap,,0,0,0,0,rtsp,true,true,true,1,0", "SendCommonUDPMsg 10.0.0.2,3,0,",
          "StopPlayBySessionID 102", "SendCommonUDPMsg 10.0.0.3,1,0,", "StartLanRealPlay 2,10.0.0.3,,false,true,true,0"}},
        // A "lan://" line without a usable address starts nothing and is named in the log.
        {"bad lan lines", 2, "lan://a/b/c\nlan:///\n", {}},
    };
    for (const Case &c : cases) {
        panel_.calls.clear();
        logs_.clear();
        // The last argument is the crypto call id; 0 asks for no session and appears as decrypt 0
        // in the recorded lines.
        actions_->StartRealPlayFromList(c.protocol, "10.1.1.1:9012", "cap", c.list, 0);
        EXPECT_EQ(panel_.calls, c.calls) << c.name;
        // The two bad lines, one with too many parts and one with an empty address, give one log
        // line each. "junk" in the first list is passed over without a log line.
        EXPECT_EQ(logs_.size(), std::string(c.name) == "bad lan lines" ? 2u : 0u) << c.name;
    }
    // One save for each call, even for the list that started nothing.
    EXPECT_EQ(saves_, 3);
}

TEST_F(DemoActions, PlayBackLines)
{
    // Protocol 2 plays only the rtsp line. The final 30 is the start position, and the 0 before it
    // is a record id, which a URL does not use.
    actions_->StartPlayBackFromList(2, "10.1.1.1:9012", "rtsp://h/rec\n123\na-b\n456\n", 0, 30);
    EXPECT_EQ(panel_.calls, (Strings{"StartPlayBackByUrl 1,rtsp://h/rec,30,0,1,,true,true,2"}));
    panel_.calls.clear();
    // An address without a port parses to an empty host and port 0. Protocol 0 plays only the
    // numeric lines, and here a skipped line takes no window, so 456 follows in window 2. The
    // negative start is passed on unchanged.
    actions_->StartPlayBackFromList(0, "bad", "123\na-b\n456\n", 5, -2);
    EXPECT_EQ(panel_.calls, (Strings{"StartPlayBackByRecordID 1,,0,123,5,-2,1,,true,true,0",
                                     "StartPlayBackByRecordID 2,,0,456,5,-2,1,,true,true,0"}));
}

TEST_F(DemoActions, CaptureArgumentsFollowTheSettings)
{
    // The active window becomes the preview window, the second argument of the capture line.
    panel_.activeWnd = 3;
    actions_->StartCaptureFromSettings("cs", false, 0);
    EXPECT_EQ(panel_.calls,
              (Strings{"StartCaptureCamera cs,3,0,1280,720,15,0,OPUS,16000,1,32000,0,127.0.0.1,9012,127.0.0.1,19010,640,"
                       "480,25,1024,0,,640,480,1024,1,3,1",
                       "SetCaptureProperty 1,3,0"}));
    // The OSD text is not part of the recorded line, so it is looked up in lastOsd, and only from
    // the colour onward because a font path comes before it.
    EXPECT_NE(panel_.lastOsd.find(":fontcolor=green:fontsize=30:text='Test %{ localtime }':x=10:y=10"), std::string::npos);
    EXPECT_EQ(faceRequests_, 0);

    // Keys are changed on the live ini_ with no new actions object, so the next start has to read
    // the settings again.
    ini_->Write("Capturer", "EnableDualStream", 1);
    ini_->Write("Capturer", "EnableDualChain", 1);
    ini_->Write("Capturer", "EnableQos", 0);
    ini_->Write("Capturer", "EnableFaceDetection", 1);
    ini_->Write("Capturer", "CaptureType", "lan");
    panel_.calls.clear();
    // With true the screen is captured, at left and top 0. The flags word becomes 129, which is 1
    // for publishing plus 128 for "lan", and SetCaptureProperty carries 0 where it had 3 while QoS
    // was on.
    actions_->StartCaptureFromSettings("cs", true, 0);
    // The screen leaves out the dual-stream bit and asks for two chains.
    EXPECT_EQ(panel_.calls,
              (Strings{"StartCaptureScreen cs,3,0,0,1280,720,15,0,OPUS,16000,1,32000,0,127.0.0.1,9012,127.0.0.1,19010,640,"
                       "480,25,1024,0,,640,480,1024,129,3,2",
                       "SetCaptureProperty 1,0,0"}));
    EXPECT_EQ(faceRequests_, 1);
}

TEST_F(DemoActions, EncryptedWorkWaitsForItsSession)
{
    sessionMissing_ = true;
    actions_->StartCaptureFromSettings("cs", false, 42);
    actions_->StartRealPlayFromList(2, "h:1", "cs", "rtsp://h/a\n", 43);
    EXPECT_TRUE(panel_.calls.empty());
    // A capture asks for bit 1 and a play for bit 2, each with the call id it was given.
    EXPECT_EQ(waited_, (Strings{"42:1", "43:2"}));
    sessionMissing_ = false;
    // Refused work is dropped and not queued, so it has to be started again once the session is
    // there.
    actions_->StartCaptureFromSettings("cs", false, 42);
    ASSERT_FALSE(panel_.Named("StartCaptureCamera").empty());
    // The call id sits right after the publish bitrate of 1024, in the encrypt field that holds 0
    // for plain work.
    EXPECT_NE(panel_.Named("StartCaptureCamera")[0].find(",1024,42,"), std::string::npos);
}

// An entry reads "state address name", where state 1 means the device captures. Entries are
// matched by address, so a changed state or name replaces the old line instead of adding one.
TEST(DemoLanBox, EntriesMergeInPlaceAndKeepTheSelection)
{
    EXPECT_EQ(demo::LanEntryText(1, "10.0.0.2", "cam"), "1 10.0.0.2 cam");
    EXPECT_EQ(demo::LanEntryAddress("1 10.0.0.2 cam"), "10.0.0.2");
    EXPECT_EQ(demo::LanEntryAddress("0 10.0.0.9"), "10.0.0.9");
    // An entry without a second field has no address and gives an empty string.
    EXPECT_EQ(demo::LanEntryAddress("1"), "");
    EXPECT_FALSE(demo::LanEntryCaptures("0 10.0.0.9 x"));
    EXPECT_TRUE(demo::LanEntryCaptures("1 10.0.0.9 x"));

    Strings box;
    // -1 stands for no selection.
    int selection = -1;
    demo::MergeLanEntry(box, selection, "1 10.0.0.3 b", "10.0.0.3");
    demo::MergeLanEntry(box, selection, "0 10.0.0.2 a", "10.0.0.2");
    EXPECT_EQ(box, (Strings{"0 10.0.0.2 a", "1 10.0.0.3 b"}));
    selection = 1;
    // The second device answers again with a new state: replaced where it was, still selected.
    demo::MergeLanEntry(box, selection, "0 10.0.0.3 b", "10.0.0.3");
    EXPECT_EQ(box, (Strings{"0 10.0.0.2 a", "0 10.0.0.3 b"}));
    EXPECT_EQ(selection, 1);
    // The state digit leads the order, so this entry goes last although its address is the lowest,
    // and the selected index does not move.
    demo::MergeLanEntry(box, selection, "1 10.0.0.1 c", "10.0.0.1");
    EXPECT_EQ(box, (Strings{"0 10.0.0.2 a", "0 10.0.0.3 b", "1 10.0.0.1 c"}));
    EXPECT_EQ(selection, 1);
}

TEST_F(DemoActions, SearchAndViews)
{
    EXPECT_TRUE(actions_->ToggleSearch());
    EXPECT_FALSE(actions_->ToggleSearch());
    EXPECT_EQ(panel_.calls, (Strings{"StartSearchLanCaptureDevice", "StopSearchLanCaptureDevice"}));
    panel_.calls.clear();

    // Only the search is stopped for this entry, which is why the expected list opens with two
    // stops in a row.
    actions_->LanView("0 10.0.0.2 idle", "me"); // a device that does not capture
    actions_->LanView("1 10.0.0.2 cam", "me");
    // Read now, because the next view replaces the session, and the expected stop must name this
    // one.
    const int first = actions_->lanPlaySession();
    // A second view on another peer leaves the first: its play stops and it hears type 3.
    actions_->LanView("1 10.0.0.4 cam2", "me");
    EXPECT_EQ(panel_.calls,
              (Strings{"StopSearchLanCaptureDevice", "StopSearchLanCaptureDevice", "SendCommonUDPMsg 10.0.0.2,1,0,me",
                       "StartLanRealPlay 1,10.0.0.2,me,false,true,true,0", "StopSearchLanCaptureDevice",
                       "SendCommonUDPMsg 10.0.0.2,3,0,", "StopPlayBySessionID " + std::to_string(first),
                       "SendCommonUDPMsg 10.0.0.4,1,0,me", "StartLanRealPlay 1,10.0.0.4,me,false,true,true,0"}));
    EXPECT_EQ(actions_->watchedPeer(), "10.0.0.4");
    panel_.calls.clear();
    actions_->StopLanView(true);
    // The same two calls that leaving the first view took: the type 3 message and the stop.
    EXPECT_EQ(panel_.calls.size(), 2u);
    EXPECT_TRUE(actions_->watchedPeer().empty());
    EXPECT_EQ(actions_->lanPlaySession(), 0);
}

TEST_F(DemoActions, TalkNeedsACaptureAndFollowsTheAnswers)
{
    // No capture is running yet, so the request ends in a warning and nothing reaches the peer.
    actions_->LanTalk("1 10.0.0.2 cam", "me");
    EXPECT_EQ(warnings_, Strings{"请先启动采集！"});
    EXPECT_TRUE(panel_.calls.empty());
    panel_.captureStarted = true;
    actions_->LanTalk("1 10.0.0.2 cam", "me");
    EXPECT_EQ(panel_.Named("SendCommonUDPMsg"), Strings{"SendCommonUDPMsg 10.0.0.2,4,0,me"});

    // Refused: a notice and no play.
    panel_.calls.clear();
    // The answer is carried in the text, "yes" or "no", not in the type.
    actions_->OnPeerMessage("10.0.0.2", demo::kPeerAnswer, 0, "no", "me");
    EXPECT_TRUE(panel_.calls.empty());
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0], (Strings{"-t", "5000", "-a", "KVPlayer", "--", "对方拒绝了你的请求"}));
    // Agreed: the talk peer is watched.
    actions_->OnPeerMessage("10.0.0.2", demo::kPeerAnswer, 0, "yes", "me");
    EXPECT_EQ(actions_->talkPeer(), "10.0.0.2");
    EXPECT_EQ(actions_->watchedPeer(), "10.0.0.2");
    // The peer ends it: the play stops without a message back.
    panel_.calls.clear();
    // StopLanView(true) above made two calls; here only the stop is expected, since the peer
    // already knows.
    actions_->OnPeerMessage("10.0.0.2", demo::kPeerEndTalk, 0, "", "me");
    EXPECT_EQ(panel_.Named("SendCommonUDPMsg").size(), 0u);
    EXPECT_EQ(panel_.Named("StopPlayBySessionID").size(), 1u);
    EXPECT_TRUE(actions_->talkPeer().empty());
    EXPECT_EQ(notices_.back().back(), "对方结束了对讲");

    // A request: asked; yes answers with the request's sequence and watches, no answers "no".
    panel_.calls.clear();
    // Sequence 77 comes back in the type 5 answer, so the asker can match it to its request; the
    // view message that follows uses 0.
    actions_->OnPeerMessage("10.0.0.5", demo::kPeerTalk, 77, "Li", "me");
    answerYes_ = false;
    actions_->OnPeerMessage("10.0.0.6", demo::kPeerTalk, 78, "Wang", "me");
    EXPECT_EQ(questions_, (Strings{"10.0.0.5 Li 请求与你对讲，是否同意？", "10.0.0.6 Wang 请求与你对讲，是否同意？"}));
    EXPECT_EQ(panel_.Named("SendCommonUDPMsg"),
              (Strings{"SendCommonUDPMsg 10.0.0.5,5,77,yes", "SendCommonUDPMsg 10.0.0.5,1,0,me",
                       "SendCommonUDPMsg 10.0.0.6,5,78,no"}));
    // Refusing the second caller leaves the talk with the first one in place.
    EXPECT_EQ(actions_->talkPeer(), "10.0.0.5");
}

TEST_F(DemoActions, NoticesCarryThePeersTextCleanAndCut)
{
    actions_->OnPeerMessage("10.0.0.2", demo::kPeerView, 0, "Li", "me");
    EXPECT_EQ(actions_->viewerPeer(), "10.0.0.2");
    // The peer's name holds quotes, an option-like word, control characters and 300 more letters,
    // so one message tests both cleaning and cutting.
    actions_->OnPeerMessage("10.0.0.2", demo::kPeerView, 0, std::string("\"-u critical\"\n\t\x1b[31m") + std::string(300, 'x'),
                            "me");
    actions_->OnPeerMessage("10.0.0.2", demo::kPeerStopView, 0, "", "me");
    actions_->OnDeviceNotAlive("10.0.0.3");
    actions_->OnViewerNotAlive("10.0.0.4");
    actions_->OnStreamStopped("10.0.0.5");
    // An unknown message type adds no notice, so the count below stays at six.
    actions_->OnPeerMessage("10.0.0.2", 99, 0, "ignored", "me");
    ASSERT_EQ(notices_.size(), 6u);
    EXPECT_EQ(notices_[0].back(), "10.0.0.2 Li 开始观摩你了");
    const std::string hostile = notices_[1].back();
    EXPECT_EQ(notices_[1][4], "--");
    // Newline, tab and escape are removed and the quotes stay: 9 characters of address and space,
    // 13 of quoted text and 4 of "[31m" make 26.
    EXPECT_EQ(hostile.compare(0, 26, "10.0.0.2 \"-u critical\"[31m"), 0) << hostile;
    EXPECT_EQ(hostile.find_first_of("\n\t\x1b"), std::string::npos);
    // The text is all ASCII here, so bytes equal characters, and the cut also drops the wording
    // that would follow the name.
    EXPECT_EQ(hostile.size(), demo::kMaxNoticeText);
    EXPECT_TRUE(actions_->viewerPeer().empty());
    EXPECT_EQ(notices_[3], (Strings{"-t", "10000", "-a", "KVPlayer", "--", "采集者 10.0.0.3 可能掉线了"}));
    EXPECT_EQ(notices_[4].back(), "观摩者 10.0.0.4 可能掉线了");
    EXPECT_EQ(notices_[5], (Strings{"-t", "5000", "-a", "KVPlayer", "--", "10.0.0.5 停止了采集"}));
    // Cutting counts characters, never splitting one.
    EXPECT_EQ(demo::CleanNoticeText(std::string(250, 'a') + "停").size(), 200u);
    // 199 letters and one Chinese character reach the limit of 200 characters, though they take
    // 202 bytes in UTF-8.
    EXPECT_EQ(demo::CleanNoticeText(std::string(199, 'a') + "停停"), std::string(199, 'a') + "停");
}

} // namespace
