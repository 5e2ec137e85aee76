// The meeting window's small controls, each alone, on a private Xvfb with openbox (activation
// between windows needs a window manager), over the fake SDK's journal:
// - KVFloatMeetingcontrol: clicks on the layout buttons against the numbers emitted and the one
//   checked button, the layout codes that check a button, the modes, Escape;
// - KVDeviceSelecter: the device lists in SDK order, the stored choice, the SDK calls of a choice
//   and of a slider drag, the on/off text on activation, lists that are no lists;
// - KVMeetingInfoShowDetail: the invitation line, the values with an elided theme, hiding when
//   another window becomes active;
// - PlayOrderControl: the codes of the four buttons, the disabled strip, the patrol picture and
//   the two backgrounds;
// - EnumProcessWindows with scripted listings: its own window left out, the cap, listings that
//   are no listings, which snapshot files are deleted (the real SDK's listing is
//   tst_enumprocesswindows_sdk.cpp).
// Screenshots of the bar in modes 0 and 2, a device popup, the card and the strip.
#define QTEST_QPA_MOUSE_HANDLING
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meeting/EnumProcessWindows.h"
#include "Jurisline/UI/meeting/KVDeviceSelecter.h"
#include "Jurisline/UI/meeting/KVFloatMeetingcontrol.h"
#include "Jurisline/UI/meeting/KVMeetingInfoShowDetail.h"
#include "Jurisline/UI/meeting/PlayOrderControl.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Upper limit for each polled wait. The QTRY macros return as soon as their condition holds, so
// the ten seconds are spent in full by a failing wait alone.
constexpr int kWaitMs = 10000;

// The order counts twice: the click test pairs these names by position with its list of pane
// counts, where 9 comes before 6, and checkedButtons reports in this order. Move a name here and
// the counts must move with it.
const QStringList kLayoutButtons = {"toolLayout1", "toolLayout2",  "toolLayout4",  "toolLayout9",
                                    "toolLayout6", "toolLayout12", "toolLayout16", "toolLayout25"};

// The journal's calls of these names as "Name args", in order.
QStringList calls(const QSet<QString> &names)
{
    // The journal is read from the last kvfake::Reset on, so a test that needs the calls of one
    // action alone either resets first or skips the earlier entries.
    QStringList out;
    for (const kvfake::Call &call : kvfake::Journal()) {
        const QString name = QString::fromStdString(call.name);
        if (names.contains(name))
            out << name + QLatin1Char(' ') + QString::fromStdString(call.args);
    }
    return out;
}

// The calls that switch a device, set its volume or switch capture and sound. Comparisons through
// this set ignore other journal entries, such as the queries for the device lists.
const QSet<QString> kDeviceCalls = {"SwitchMicID",          "GetMicVolume",       "SetMicVolume",
                                    "ChangeCameraDeviceID", "SetCaptureProperty", "SetPlayProperty",
                                    "SetGlobalAudioStat"};

// {"deviceList":[{"nID":id,"strName":name}, ...]}
std::string deviceList(const QList<QPair<int, QString>> &devices)
{
    // The array keeps the order of the argument, and the tests rely on that: a device's position
    // here is the row it takes in the popup.
    QJsonArray list;
    for (const auto &device : devices)
        list.append(QJsonObject{{"nID", device.first}, {"strName", device.second}});
    return QJsonDocument(QJsonObject{{"deviceList", list}}).toJson(QJsonDocument::Compact).toStdString();
}

// Row texts from top to bottom, so that one comparison checks the count, the names and the order
// together.
QStringList comboTexts(const QComboBox *combo)
{
    QStringList out;
    for (int row = 0; row < combo->count(); ++row)
        out << combo->itemText(row);
    return out;
}

// Gives a list and not a single name, so that two buttons checked at once, or none, show up in the
// comparison. Each name in kLayoutButtons must exist in the bar, since the found button is used
// without a test.
QStringList checkedButtons(const QWidget *bar)
{
    QStringList out;
    for (const QString &name : kLayoutButtons) {
        if (bar->findChild<QToolButton *>(name)->isChecked())
            out << name;
    }
    return out;
}

// A picture in the bundle as an icon draws it at that size.
QImage bundlePicture(const QString &path, QSize size)
{
    // Comparing QImages also compares their formats, so this and iconPicture convert to the same
    // one; otherwise equal pixels could count as different.
    return QIcon(path).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The mode picks the look: Normal for the button at rest, Active for the one under the mouse. The
// size is the button's own icon size, which the expected bundlePicture must use too.
QImage iconPicture(const QToolButton *button, QIcon::Mode mode)
{
    return button->icon().pixmap(button->iconSize(), mode, QIcon::Off).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A window listing as the SDK writes it.
std::string listing(const QJsonArray &windows)
{
    return QJsonDocument(QJsonObject{{"windowsList", windows}}).toJson(QJsonDocument::Compact).toStdString();
}

// The handle is a qint64 so that a 32-bit window id with its top bit set stays positive in the
// JSON. The process id is the same for all entries, as no test here tells windows apart by it.
QJsonObject windowEntry(qint64 hwnd, const QString &process, const QString &title, const QString &file)
{
    return QJsonObject{{"nHwnd", hwnd},
                       {"strProcessName", process},
                       {"strWindowText", title},
                       {"strFilename", file},
                       {"nProcessId", 100}};
}

// Writes a real picture, so that the picker has something to read. The size in the file's name is
// text of its own and need not match: the file named 1_250_509_ below is written as 400 by 300.
bool writeBmp(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 200));
    return image.save(path, "BMP");
}

} // namespace

// The widgets are made fresh inside each test, but the fake SDK, its journal and the settings,
// meeting and user singletons are shared by the whole process. init puts these back before every
// test function and data row, so no test may rely on what an earlier one left.
class TstKVMeetingControls : public QObject {
    Q_OBJECT
    QProcess m_wm;

    // Puts back the stored device choices, which outlive the popups that write them. The
    // microphone is remembered by name with its id beside it, the camera by its id as text, the
    // audio output by its row.
    static void storeDefaults()
    {
        KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
        audio->setAudioSourceValue(QString());
        audio->setMicID(0);
        audio->setAudioDeviceIndex(0);
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        video->setVideoSourceValue(QString());
        video->setVideoOrientation(0);
    }

private slots:
    void initTestCase()
    {
        installSdkCallback();
        // A window manager: windows are activated as on a desktop.
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // This shows that the process was launched, not that it manages windows yet; the probe
        // window below settles that.
        QVERIFY2(m_wm.waitForStarted(kWaitMs), "openbox did not start");
        // A maximise request is carried out by the window manager, so the probe fills the
        // available area only when openbox is at work. Without this wait the first tests could ask
        // for activation before anything answers it.
        QWidget probe;
        probe.showMaximized();
        QTRY_COMPARE_WITH_TIMEOUT(probe.frameGeometry().size(), probe.screen()->availableGeometry().size(), kWaitMs);
    }

    // Qt Test runs this before each data row as well as before each plain test, so rows of one
    // table cannot influence each other either.
    void init()
    {
        kvfake::Reset();
        storeDefaults();
        KVMeetingCenter *centre = KVMeetingCenter::instance();
        // Nothing is on. In the tests below the value 1 means that the microphone is on and 2 that
        // the camera is.
        centre->m_nMediaFlags = 0;
        centre->meetingInfo().clear();
        centre->setInviteTitle(QString());
        KVMineInfo::instance()->clear();
    }

    void cleanupTestCase()
    {
        // A polite request first; openbox is killed if it has not ended within the limit, so that
        // no window manager outlives the run.
        m_wm.terminate();
        if (!m_wm.waitForFinished(kWaitMs))
            m_wm.kill();
    }

    // ---- the floating layout bar ----

    void layoutButtonsEmitTheirCountAndStayExclusive_data()
    {
        // preset is a layout code given to the bar before the clicks, emitted holds one number for
        // each click, and checked is what remains checked after the last one.
        QTest::addColumn<int>("preset");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QList<int>>("emitted");
        QTest::addColumn<QStringList>("checked");
        // Matched by index with kLayoutButtons: index 3 is toolLayout9 and 9, index 4 is
        // toolLayout6 and 6.
        const QList<int> counts = {1, 2, 4, 9, 6, 12, 16, 25};
        // Each button from a bar whose 25-pane button is checked.
        for (int i = 0; i < kLayoutButtons.size(); ++i) {
            // The preset 0x108 has already checked the 25-pane button, so clicking it unchecks it:
            // 0 is emitted and nothing stays checked. The other seven take the check over and emit
            // their own count.
            const bool checkedOne = kLayoutButtons[i] == "toolLayout25";
            QTest::newRow(qPrintable(kLayoutButtons[i]))
                << 0x108 << QStringList{kLayoutButtons[i]} << QList<int>{checkedOne ? 0 : counts[i]}
                << (checkedOne ? QStringList() : QStringList{kLayoutButtons[i]});
        }
        // The second click moves the check from 1 to 4. The button that loses it adds no signal of
        // its own, so two clicks give two numbers.
        QTest::newRow("one, then four") << 0 << QStringList{"toolLayout1", "toolLayout4"} << QList<int>{1, 4}
                                        << QStringList{"toolLayout4"};
        // Exclusive here means one button at most, not exactly one: a second click on the checked
        // button clears it and emits 0. A plain exclusive button group would refuse that and keep
        // it checked.
        QTest::newRow("wide 6 twice unchecks it")
            << 0 << QStringList{"toolLayout6", "toolLayout6"} << QList<int>{6, 0} << QStringList();
        // 0x105 checks the 9-pane button, so the first click emits 0. The second starts from a bar
        // with nothing checked and must work as usual.
        QTest::newRow("unchecked, then another")
            << 0x105 << QStringList{"toolLayout9", "toolLayout16"} << QList<int>{0, 16} << QStringList{"toolLayout16"};
    }
    void layoutButtonsEmitTheirCountAndStayExclusive()
    {
        QFETCH(int, preset);
        QFETCH(QStringList, clicks);
        QFETCH(QList<int>, emitted);
        QFETCH(QStringList, checked);
        KVFloatMeetingcontrol bar;
        // The layout buttons are visible in mode 2 alone, and a simulated click needs a visible
        // button to land on.
        bar.setMode(2);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Done before the spy exists, so that the numbers collected come from the clicks alone.
        bar.setLayoutChecked(preset);
        QSignalSpy layouts(&bar, &KVFloatMeetingcontrol::setMainLayout);
        for (const QString &name : clicks)
            QTest::mouseClick(bar.findChild<QToolButton *>(name), Qt::LeftButton);
        // The numbers are compared as a whole list, which catches a missing signal, an extra one
        // and a wrong order alike.
        QList<int> got;
        for (const QList<QVariant> &args : layouts)
            got << args.at(0).toInt();
        QCOMPARE(got, emitted);
        QCOMPARE(checkedButtons(&bar), checked);
    }

    void layoutCodesCheckTheirButtonSilently_data()
    {
        // checked is the complete list of checked buttons expected after the code, empty where the
        // code has no button.
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("checked");
        QTest::newRow("1 pane") << 0x101 << QStringList{"toolLayout1"};
        QTest::newRow("2 panes") << 0x103 << QStringList{"toolLayout2"};
        QTest::newRow("wide 6") << 0x207 << QStringList{"toolLayout6"};
        QTest::newRow("25 panes") << 0x108 << QStringList{"toolLayout25"};
        // This code lies between those for 1 and 2 panes but belongs to no button. It must clear
        // the bar and not leave the former check standing.
        QTest::newRow("a code without a button") << 0x102 << QStringList();
        QTest::newRow("the speaker view") << 0x800 << QStringList();
    }
    void layoutCodesCheckTheirButtonSilently()
    {
        QFETCH(int, code);
        QFETCH(QStringList, checked);
        KVFloatMeetingcontrol bar;
        // A first code gives every row an earlier state to replace. A button left checked from it
        // would appear as an extra name in the comparison.
        bar.setLayoutChecked(0x107);
        QSignalSpy layouts(&bar, &KVFloatMeetingcontrol::setMainLayout);
        bar.setLayoutChecked(code);
        QCOMPARE(checkedButtons(&bar), checked);
        // Setting a code shows a layout and does not ask for one. If it emitted, a caller that
        // mirrors the current layout into the bar would set off another layout change.
        QCOMPARE(layouts.count(), 0);
    }

    void modesShowEitherTheLayoutsOrFullScreen_data()
    {
        // layouts says whether the eight layout buttons are shown; the full-screen button is
        // expected to be the exact opposite.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("layouts");
        QTest::newRow("mode 0") << 0 << false;
        QTest::newRow("mode 1") << 1 << false;
        QTest::newRow("mode 2") << 2 << true;
    }
    void modesShowEitherTheLayoutsOrFullScreen()
    {
        QFETCH(int, mode);
        QFETCH(bool, layouts);
        KVFloatMeetingcontrol bar;
        bar.resize(704, 40);
        bar.setMode(mode);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // isVisible is true only when the window itself is shown, so these checks have to come
        // after show; on a hidden bar every button would count as invisible.
        for (const QString &name : kLayoutButtons)
            QCOMPARE(bar.findChild<QToolButton *>(name)->isVisible(), layouts);
        QCOMPARE(bar.findChild<QToolButton *>("toolFullScreen")->isVisible(), !layouts);
        // Expected to be hidden in all three modes.
        QVERIFY(!bar.findChild<QToolButton *>("toolSpeakerView")->isVisible());
        QVERIFY(bar.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(bar.testAttribute(Qt::WA_TranslucentBackground));
        // QCOMPARE allows doubles a small tolerance, so rounding in the way Qt stores the opacity
        // does not matter.
        QCOMPARE(bar.windowOpacity(), 0.8);
        // Mode 1 has the same visible buttons as mode 0, so it gets no picture. The code 0x207
        // checks the wide 6-pane button, which gives the picture of mode 2 a checked button to
        // show.
        if (mode != 1) {
            bar.setLayoutChecked(0x207);
            QVERIFY(kvSaveScreenshot(&bar, QStringLiteral("kvfloatmeetingcontrol_mode%1").arg(mode)));
        }
    }

    void fullScreenAndEscapeReachTheWindow()
    {
        KVFloatMeetingcontrol bar;
        bar.setMode(0);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(kvActivateWindow(&bar, kWaitMs));
        QSignalSpy fullScreen(&bar, &KVFloatMeetingcontrol::onMainClickedFullscreen);
        QSignalSpy escape(&bar, &KVFloatMeetingcontrol::exitFullScreen);
        QTest::mouseClick(bar.findChild<QToolButton *>("toolFullScreen"), Qt::LeftButton);
        QCOMPARE(fullScreen.count(), 1);
        QTest::keyClick(&bar, Qt::Key_Escape);
        QCOMPARE(escape.count(), 1);
        // The counter-check: another key must leave the count at 1, so the signal is tied to
        // Escape and not to key presses in general.
        QTest::keyClick(&bar, Qt::Key_Return);
        QCOMPARE(escape.count(), 1);
    }

    // ---- the device popups ----

    void microphonesInSdkOrderWithTheStoredOneChosen()
    {
        // Two devices share a name on purpose. Ids start at 10, so a row number mistaken for an id
        // cannot pass unnoticed.
        kvfake::SetMicList(deviceList({{10, "Built-in"}, {11, "USB Mic"}, {12, "USB Mic"}, {13, "Headset"}}));
        // The answer is tied to row 2, not to an id. The popup can show 70 only if it asks for the
        // volume of the row it has just chosen.
        kvfake::SetMicVolumeAnswer(2, 70);
        KVAudioSourceInfo::instance()->setAudioSourceValue("USB Mic");
        KVDeviceSelecter selecter;
        selecter.init("Microphone", KVDeviceSelecter::Microphone);
        auto *combo = selecter.findChild<QComboBox *>("comboDevice");
        QCOMPARE(comboTexts(combo), QStringList({"Built-in", "USB Mic", "USB Mic", "Headset"}));
        // Each row carries its SDK id as item data; row 3 is the Headset with id 13.
        QCOMPARE(combo->itemData(3).toInt(), 13);
        // Of two with the stored name the later one, with its id stored.
        QCOMPARE(combo->currentIndex(), 2);
        QCOMPARE(KVAudioSourceInfo::instance()->micID(), 12);
        QCOMPARE(selecter.volume(), 70);
        QCOMPARE(selecter.findChild<QSlider *>("hSliderVolume")->value(), 70);
        QCOMPARE(selecter.findChild<QLabel *>("labelSliderVal")->text(), QStringLiteral("70"));
        QCOMPARE(selecter.findChild<QLabel *>("labelTitle")->text(), QStringLiteral("Microphone"));
        // Taller than the 128 expected of the camera popup, which has no volume slider to show.
        QCOMPARE(selecter.popupHeight(), 180);
    }

    void aStoredMicrophoneNoLongerListedSelectsNone()
    {
        kvfake::SetMicList(deviceList({{10, "Built-in"}, {11, "Headset"}}));
        KVAudioSourceInfo::instance()->setAudioSourceValue("USB Mic");
        // An id that is in no list, so that any write to it during init would be seen.
        KVAudioSourceInfo::instance()->setMicID(7);
        KVDeviceSelecter selecter;
        selecter.init("Microphone", KVDeviceSelecter::Microphone);
        // The microphone popup does not fall back to the first device when the stored name is
        // gone, unlike the camera popup, which takes row 0 and stores its id.
        QCOMPARE(selecter.findChild<QComboBox *>("comboDevice")->currentIndex(), -1);
        QCOMPARE(KVAudioSourceInfo::instance()->micID(), 7);
        // The volume is still asked for, with -1 as the row because none is chosen.
        QCOMPARE(calls({"GetMicVolume"}).last(), QStringLiteral("GetMicVolume -1"));
    }

    void camerasWithTheStoredOneAndItsIdStored_data()
    {
        // stored is the camera's value before init and storedAfter the one after it. They differ
        // where the popup had to choose something else.
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("sourceType");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("storedAfter");
        const QString two = QString::fromStdString(deviceList({{5, "Cam A"}, {7, "Cam B"}}));
        QTest::newRow("the stored camera") << two << 0 << "7" << QStringList{"Cam A", "Cam B"} << 1 << "7";
        // Id 9 is not in the list, so row 0 is chosen and its id 5 replaces the stored value.
        QTest::newRow("a camera no longer listed") << two << 0 << "9" << QStringList{"Cam A", "Cam B"} << 0 << "5";
        QTest::newRow("no camera") << QStringLiteral("{\"deviceList\":[]}") << 0 << "5"
                                   << QStringList{"[No Camera Device]"} << 0 << "0";
        // With source type 2 the stored value is not a camera id from this list. It must survive,
        // although the popup shows the same placeholder row that overwrites the value with 0 in
        // the row above.
        QTest::newRow("no camera, an IP camera kept") << QStringLiteral("{\"deviceList\":[]}") << 2 << "court-1-2-0"
                                                      << QStringList{"[No Camera Device]"} << 0 << "court-1-2-0";
    }
    void camerasWithTheStoredOneAndItsIdStored()
    {
        QFETCH(QString, list);
        QFETCH(int, sourceType);
        QFETCH(QString, stored);
        QFETCH(QStringList, rows);
        QFETCH(int, current);
        QFETCH(QString, storedAfter);
        kvfake::SetCameraList(list.toStdString());
        KVVideoSourceInfo::instance()->setVideoSourceType(sourceType);
        KVVideoSourceInfo::instance()->setVideoSourceValue(stored);
        KVDeviceSelecter selecter;
        selecter.init("Camera", KVDeviceSelecter::Camera);
        auto *combo = selecter.findChild<QComboBox *>("comboDevice");
        QCOMPARE(comboTexts(combo), rows);
        QCOMPARE(combo->currentIndex(), current);
        QCOMPARE(KVVideoSourceInfo::instance()->videoSourceValue(), storedAfter);
        // The popup is not shown in this test, so isVisible would be false for any child.
        // isVisibleTo tells whether the slider would appear if the popup were shown.
        QVERIFY(!selecter.findChild<QSlider *>("hSliderVolume")->isVisibleTo(&selecter));
        QCOMPARE(selecter.popupHeight(), 128);
    }

    // A text that is no device list, or entries without their keys, list nothing.
    void listsThatAreNoListsShowNoDevice_data()
    {
        // The same text is fed to all three device lists, so each row checks the microphone,
        // camera and audio output popups together.
        QTest::addColumn<QString>("list");
        QTest::newRow("empty") << QString();
        QTest::newRow("not JSON") << QStringLiteral("{\"deviceList\":[{\"nID\":1,");
        QTest::newRow("no list") << QStringLiteral("{\"devices\":[{\"nID\":1,\"strName\":\"Mic\"}]}");
        // A single device object in place of the array; it must not be taken for a list of one.
        QTest::newRow("list not an array") << QStringLiteral("{\"deviceList\":{\"nID\":1,\"strName\":\"Mic\"}}");
        // One entry lacks the name, one lacks the id and one is a number. Each is skipped by
        // itself, and no half-filled row appears.
        QTest::newRow("entries without keys")
            << QStringLiteral("{\"deviceList\":[{\"nID\":1},{\"strName\":\"Mic\"},7]}");
    }
    void listsThatAreNoListsShowNoDevice()
    {
        QFETCH(QString, list);
        kvfake::SetMicList(list.toStdString());
        kvfake::SetCameraList(list.toStdString());
        kvfake::SetAudioDeviceList(list.toStdString());
        KVVideoSourceInfo::instance()->setVideoSourceValue("3");
        KVDeviceSelecter microphone, camera, output;
        microphone.init("Microphone", KVDeviceSelecter::Microphone);
        camera.init("Camera", KVDeviceSelecter::Camera);
        output.init("Speaker", KVDeviceSelecter::AudioOutput);
        // Microphone and audio output stay empty. The camera popup instead shows a placeholder row
        // with id 0, and that 0 replaces the stored 3.
        QCOMPARE(microphone.findChild<QComboBox *>("comboDevice")->count(), 0);
        QCOMPARE(output.findChild<QComboBox *>("comboDevice")->count(), 0);
        QCOMPARE(comboTexts(camera.findChild<QComboBox *>("comboDevice")), QStringList{"[No Camera Device]"});
        QCOMPARE(camera.findChild<QComboBox *>("comboDevice")->itemData(0).toInt(), 0);
        QCOMPARE(KVVideoSourceInfo::instance()->videoSourceValue(), QStringLiteral("0"));
    }

    void choosingADeviceSwitchesItInTheSdk_data()
    {
        // type is the number handed to init: 0 microphone, 1 camera, 2 audio output. sdk is the
        // exact sequence of calls expected from the choice, order included.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("capturing");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("globalAudio");
        QTest::addColumn<QStringList>("sdk");
        QTest::newRow("microphone, no capture")
            << 0 << false << 1 << 1 << QStringList{"SwitchMicID 1", "GetMicVolume 1"};
        QTest::newRow("microphone kept on")
            << 0 << true << 1 << 1 << QStringList{"SwitchMicID 1", "GetMicVolume 1", "SetCaptureProperty 4,1,0,1"};
        // The flags lack the microphone's 1, so the last call carries 0 where the row above has 1.
        // Changing the device during a capture must not switch a muted microphone on.
        QTest::newRow("microphone kept off")
            << 0 << true << 2 << 1 << QStringList{"SwitchMicID 1", "GetMicVolume 1", "SetCaptureProperty 4,0,0,1"};
        QTest::newRow("camera, no capture")
            << 1 << false << 2 << 1 << QStringList{"ChangeCameraDeviceID 1,1", "SetCaptureProperty 7,90,0,1"};
        // The stored orientation, 90, is sent both before and after the call that restores the
        // camera's on state.
        QTest::newRow("camera kept on") << 1 << true << 2 << 1
                                        << QStringList{"ChangeCameraDeviceID 1,1", "SetCaptureProperty 7,90,0,1",
                                                       "SetCaptureProperty 5,1,0,1", "SetCaptureProperty 7,90,0,1"};
        // The sound switch is sent again with the value it had, 1 here and 0 in the next row, so
        // that a new output device does not change whether sound is heard.
        QTest::newRow("audio output, sound on")
            << 2 << false << 0 << 1
            << QStringList{"SetPlayProperty 11,-1,1,0", "SetPlayProperty 2,-1,100,0", "SetGlobalAudioStat 1"};
        QTest::newRow("audio output, sound off")
            << 2 << false << 0 << 0
            << QStringList{"SetPlayProperty 11,-1,1,0", "SetPlayProperty 2,-1,100,0", "SetGlobalAudioStat 0"};
    }
    void choosingADeviceSwitchesItInTheSdk()
    {
        QFETCH(int, type);
        QFETCH(bool, capturing);
        QFETCH(int, flags);
        QFETCH(int, globalAudio);
        QFETCH(QStringList, sdk);
        // The ids 20 and 21 differ from the rows 0 and 1, which shows that the calls expected
        // above carry the row and not the id.
        const std::string two = deviceList({{20, "First"}, {21, "Second"}});
        kvfake::SetMicList(two);
        kvfake::SetCameraList(two);
        kvfake::SetAudioDeviceList(two);
        // Set to an unusual value so that it can be recognised in the camera's calls.
        KVVideoSourceInfo::instance()->setVideoOrientation(90);
        KVDeviceSelecter selecter;
        selecter.init("Device", type);
        kvfake::SetCaptureStarted(capturing);
        // This call is itself recorded and belongs to kDeviceCalls, so it must come before the
        // count taken below.
        CKvPlayerSdk::instance()->SetGlobalAudioStat(globalAudio);
        KVMeetingCenter::instance()->m_nMediaFlags = flags;
        // Leaves out what init and the preparation above have recorded; mid then keeps the calls
        // of the choice alone.
        const int before = calls(kDeviceCalls).size();
        // A combo box signals only a real change, so row 1 must differ from the row that init has
        // chosen. The default settings put back before each test see to that.
        selecter.findChild<QComboBox *>("comboDevice")->setCurrentIndex(1);
        QCOMPARE(calls(kDeviceCalls).mid(before), sdk);
    }

    void theVolumeIsAppliedWhenTheSliderIsReleased_data()
    {
        // applied is the expected call with a gap for the volume, filled with the final slider
        // value.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("applied");
        QTest::newRow("microphone") << 0 << "SetMicVolume 1,%1";
        QTest::newRow("audio output") << 2 << "SetPlayProperty 2,-1,%1,0";
    }
    void theVolumeIsAppliedWhenTheSliderIsReleased()
    {
        QFETCH(int, type);
        QFETCH(QString, applied);
        kvfake::SetMicList(deviceList({{20, "First"}, {21, "Second"}}));
        kvfake::SetAudioDeviceList(deviceList({{20, "First"}, {21, "Second"}}));
        // Tied to row 1, the stored device in both tables, so that the drag starts at 100 for the
        // microphone. The audio output starts there without it.
        kvfake::SetMicVolumeAnswer(1, 100);
        KVAudioSourceInfo::instance()->setAudioSourceValue("Second");
        KVAudioSourceInfo::instance()->setAudioDeviceIndex(1);
        KVDeviceSelecter selecter;
        selecter.init(type == 0 ? "Microphone" : "Speaker", type);
        selecter.move(100, 100);
        selecter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selecter));
        auto *slider = selecter.findChild<QSlider *>("hSliderVolume");
        auto *number = selecter.findChild<QLabel *>("labelSliderVal");
        QCOMPARE(slider->value(), 100);

        // Drag the handle from 100 to 40, through 70.
        QStyleOptionSlider option;
        // The style option is filled by hand because QSlider's own initStyleOption is protected.
        // It must describe the slider as it stands, or the style would place the handle elsewhere
        // and the press would miss it.
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = option.sliderValue = slider->value();
        const QRect handle =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        const QRect groove =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
        // Where the cursor puts the handle's left edge at a value, the grip kept where it was taken.
        const int span = groove.width() - handle.width();
        // Turns a slider value into the cursor position for it. With a span of 200 pixels, for
        // example, the value 40 starts from a left edge at pixel 80, to which the groove's offset
        // and the grip inside the handle are added.
        auto at = [&](int value) {
            int left = QStyle::sliderPositionFromValue(0, 100, value, span);
            // The two conversions round separately, so the position computed for a value may
            // convert back to its neighbour. Up to two pixels on either side are tried until the
            // slider would read exactly the wanted value.
            for (int step = -2; step <= 2; ++step) {
                if (QStyle::sliderValueFromPosition(0, 100, left + step, span) == value) {
                    left += step;
                    break;
                }
            }
            // The press takes the handle at its centre, and the slider keeps that offset while
            // dragging. The centre's offset from the left edge is therefore part of each target.
            return QPoint(groove.x() + left + handle.center().x() - handle.x(), handle.center().y());
        };
        // Empties the journal of the calls made by init, so that the comparisons below see the
        // drag alone. It must follow init and the reading of the slider's start value.
        kvfake::Reset();
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle.center());
        QTest::mouseMove(slider, at(70));
        QTRY_COMPARE_WITH_TIMEOUT(slider->value(), 70, kWaitMs);
        QCOMPARE(number->text(), QStringLiteral("70"));
        QTest::mouseMove(slider, at(40));
        QTRY_COMPARE_WITH_TIMEOUT(slider->value(), 40, kWaitMs);
        // The number beside the slider has followed to 70 and 40, yet the SDK has heard nothing so
        // far.
        QCOMPARE(calls(kDeviceCalls), QStringList());
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at(40));
        QCOMPARE(selecter.volume(), 40);
        QCOMPARE(number->text(), QStringLiteral("40"));
        // Exactly one call, with the value at release; the 70 passed on the way must not appear.
        QCOMPARE(calls(kDeviceCalls), QStringList{applied.arg(40)});
        if (type == 0)
            QVERIFY(kvSaveScreenshot(&selecter, QStringLiteral("kvdeviceselecter_microphone")));
    }

    // The button names the action it offers, as the meeting centre's flags and the SDK's sound
    // switch stand whenever the popup is activated.
    void theOnOffTextFollowsTheStateOnActivation_data()
    {
        // onFlags is the media flag value that means on for this device. It is 0 for the audio
        // output, whose state comes from the SDK's sound switch instead.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("onFlags");
        QTest::addColumn<QString>("whenOn");
        QTest::addColumn<QString>("whenOff");
        QTest::newRow("microphone") << 0 << 1 << QStringLiteral("close micphone") << QStringLiteral("open micphone");
        QTest::newRow("camera") << 1 << 2 << QStringLiteral("close camera") << QStringLiteral("open camera");
        QTest::newRow("audio output") << 2 << 0 << QStringLiteral("close audio") << QStringLiteral("open audio");
    }
    void theOnOffTextFollowsTheStateOnActivation()
    {
        QFETCH(int, type);
        QFETCH(int, onFlags);
        QFETCH(QString, whenOn);
        QFETCH(QString, whenOff);
        KVMeetingCenter::instance()->m_nMediaFlags = onFlags;
        KVDeviceSelecter selecter;
        selecter.init("Device", type);
        auto *button = selecter.findChild<QToolButton *>("toolControlDevice");
        selecter.move(300, 300);
        selecter.show();
        // The text is set when the window becomes active, which the window manager reports some
        // time after show, so it is polled for.
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), whenOn, kWaitMs);
        selecter.hide();
        // Switched off elsewhere while the popup was closed.
        KVMeetingCenter::instance()->m_nMediaFlags = 0;
        // Both sources are switched off for every row; each device type follows its own one.
        CKvPlayerSdk::instance()->SetGlobalAudioStat(0);
        // The old text stays while the popup is hidden. This proves that the change seen below
        // comes from the new activation and not from a watch on the state.
        QCOMPARE(button->text(), whenOn);
        selecter.show();
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), whenOff, kWaitMs);
    }

    void theButtonsHideThePopupAndSignal()
    {
        KVDeviceSelecter selecter;
        selecter.init("Microphone", KVDeviceSelecter::Microphone);
        QSignalSpy settings(&selecter, &KVDeviceSelecter::showDeviceSet);
        QSignalSpy onOff(&selecter, &KVDeviceSelecter::deviceStatChanged);
        selecter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selecter));
        QTest::mouseClick(selecter.findChild<QToolButton *>("toolBtnSet"), Qt::LeftButton);
        QCOMPARE(settings.count(), 1);
        QVERIFY(!selecter.isVisible());
        // The first button has hidden the popup, so it must be shown again before the second can
        // be clicked.
        selecter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selecter));
        QTest::mouseClick(selecter.findChild<QToolButton *>("toolControlDevice"), Qt::LeftButton);
        QCOMPARE(onOff.count(), 1);
        // Still 1 from the first click: the on/off button does not ask for the settings as well.
        QCOMPARE(settings.count(), 1);
        QVERIFY(!selecter.isVisible());
    }

    // ---- the meeting detail card ----

    void theCardShowsTheMeetingWhenActivated()
    {
        KVMeetingCenter *centre = KVMeetingCenter::instance();
        // A reference to the centre's own record, not a copy: the name changed further down
        // reaches the card through it.
        KVMeetingInfo &meeting = centre->meetingInfo();
        meeting.strDomainCode = "court";
        meeting.strMeetingID = "20261216";
        // Too long for the card on purpose, so that it has to be shortened; the main user's name
        // below still fits in full.
        meeting.strMeetingName = "Hearing of the appeal in the matter of the estate of the late Mr Ambrose Fairweather";
        meeting.strStartTime = "2026-12-16 09:30:00";
        meeting.strMainUserName = "Presiding Judge Margarethe Oyelaran-Whitcombe";
        // The trailing space belongs to the title. The card puts its fixed text directly behind
        // it, as the expected line shows.
        centre->setInviteTitle("Clerk Liu ");
        KVMeetingInfoShowDetail card;
        card.move(200, 200);
        card.show();
        QVERIFY(kvActivateWindow(&card, kWaitMs));
        auto *value = card.findChild<QLabel *>("labelValue");
        // The values are filled in on activation, so an empty label means that the event has not
        // arrived yet.
        QTRY_VERIFY_WITH_TIMEOUT(!value->text().isEmpty(), kWaitMs);
        QCOMPARE(card.size(), QSize(466, 250));
        QCOMPARE(card.findChild<QLabel *>("labelInviteInfo")->text(),
                 QStringLiteral("Clerk Liu invite you to the meeting"));
        // Seven line breaks give eight parts: the four values at 0, 2, 4 and 6, blank lines
        // between them, and an empty part after the last break.
        const QStringList lines = value->text().split('\n');
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines[0], QStringLiteral("20261216"));
        // The shortened theme must end in one ellipsis character, and the rest must be an
        // unchanged beginning of the full name.
        QVERIFY2(lines[2].endsWith(QChar(0x2026)) && meeting.strMeetingName.startsWith(lines[2].chopped(1)),
                 qPrintable(lines[2]));
        // Measured in the label's own font; a different font would give a width that says nothing
        // about the label.
        QVERIFY(QFontMetrics(value->font()).horizontalAdvance(lines[2]) <= value->width());
        QCOMPARE(lines[4], meeting.strStartTime);
        QCOMPARE(lines[6], meeting.strMainUserName);
        QCOMPARE(lines[7], QString());
        QVERIFY(kvSaveScreenshot(&card, QStringLiteral("kvmeetinginfoshowdetail")));

        // Another window of the program becomes active: the card goes.
        QWidget other;
        // Placed beside the card, which ends at x = 200 + 466 = 666, so that it takes the
        // activation without covering the card.
        other.setGeometry(800, 300, 300, 200);
        other.show();
        QVERIFY(kvActivateWindow(&other, kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!card.isVisible(), kWaitMs);

        // Opened again, it shows the meeting as it is now.
        meeting.strMeetingName = "Short";
        // Without an invite title the card uses the user's own name from KVMineInfo, which is set
        // just below.
        centre->setInviteTitle(QString());
        KVUserInfo self;
        self.strUserName = "Wang Fang";
        KVMineInfo::instance()->setUserInfo(self);
        card.show();
        QVERIFY(kvActivateWindow(&card, kWaitMs));
        // value(2) gives an empty string if the text has fewer parts, so polling goes on until the
        // new text is there; indexing with [2] would need the part to exist.
        QTRY_COMPARE_WITH_TIMEOUT(value->text().split('\n').value(2), QStringLiteral("Short"), kWaitMs);
        QCOMPARE(card.findChild<QLabel *>("labelInviteInfo")->text(),
                 QStringLiteral("Wang Fanginvite you to the meeting"));
    }

    void withoutAMeetingTheCardShowsTheSeparatorsOnly()
    {
        // init has cleared the meeting. The seven line breaks expected are the same frame as with
        // a meeting, with all four values empty.
        KVMeetingInfoShowDetail card;
        card.show();
        QVERIFY(kvActivateWindow(&card, kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(card.findChild<QLabel *>("labelValue")->text(), QStringLiteral("\n\n\n\n\n\n\n"),
                                  kWaitMs);
    }

    // ---- the page and patrol strip ----

    void theStripsButtonsEmitTheirCodes()
    {
        PlayOrderControl strip;
        strip.resize(30, 400);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QSignalSpy codes(&strip, &PlayOrderControl::OnControlType);
        // In the order of their codes: clicking them in turn must give 0, 1, 2, 3.
        const QStringList buttons = {"btnAutoPlay", "btnUp", "btnOrignal", "btnDown"};
        for (const QString &name : buttons)
            QTest::mouseClick(strip.findChild<QToolButton *>(name), Qt::LeftButton);
        QList<int> got;
        for (const QList<QVariant> &args : codes)
            got << args.at(0).toInt();
        QCOMPARE(got, QList<int>({0, 1, 2, 3}));

        // The clicks are repeated on the disabled strip, and the count must stay at the four from
        // before. The single click after enabling shows that the strip recovers.
        strip.setControlEnabled(false);
        for (const QString &name : buttons)
            QTest::mouseClick(strip.findChild<QToolButton *>(name), Qt::LeftButton);
        QCOMPARE(codes.count(), 4);
        strip.setControlEnabled(true);
        QTest::mouseClick(strip.findChild<QToolButton *>("btnDown"), Qt::LeftButton);
        QCOMPARE(codes.count(), 5);
    }

    void thePatrolPictureFollowsTheTimer()
    {
        PlayOrderControl strip;
        auto *patrol = strip.findChild<QToolButton *>("btnAutoPlay");
        const QSize size = patrol->iconSize();
        const QImage idle = bundlePicture(":/Image/patorl_normal.png", size);
        const QImage running = bundlePicture(":/Image/patorl_hover.png", size);
        // Guards the comparisons below: if both pictures were missing from the bundle they would
        // be equal null images, and the checks would prove nothing.
        QVERIFY(idle != running);
        QCOMPARE(iconPicture(patrol, QIcon::Normal), idle);
        strip.setOrderType(true);
        QCOMPARE(iconPicture(patrol, QIcon::Normal), running);
        // The hover look is the running picture in both states. The order type changes the normal
        // look alone.
        QCOMPARE(iconPicture(patrol, QIcon::Active), running);
        strip.setOrderType(false);
        QCOMPARE(iconPicture(patrol, QIcon::Normal), idle);
        QCOMPARE(iconPicture(patrol, QIcon::Active), running);
        // The other buttons keep theirs.
        auto *down = strip.findChild<QToolButton *>("btnDown");
        QCOMPARE(iconPicture(down, QIcon::Normal), bundlePicture(":/Image/patorl_down_normal.png", down->iconSize()));
    }

    void theStripGreysOutWhenDisabled()
    {
        PlayOrderControl strip;
        strip.resize(30, 400);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        // Above the buttons (a stretch) and at the corner of a button, away from its picture.
        const QList<QPoint> samples = {QPoint(15, 20),
                                       strip.findChild<QToolButton *>("btnUp")->mapTo(&strip, QPoint(1, 1))};
        // grab renders the strip with its children, so the second sample also shows that the
        // button lets the strip's background through at its corner.
        for (const QPoint &at : samples)
            QCOMPARE(strip.grab().toImage().pixelColor(at), QColor(36, 68, 105));
        QVERIFY(kvSaveScreenshot(&strip, QStringLiteral("playordercontrol")));
        strip.setControlEnabled(false);
        for (const QPoint &at : samples)
            QCOMPARE(strip.grab().toImage().pixelColor(at), QColor(53, 53, 53));
        strip.setControlEnabled(true);
        // Enabling brings the first background back, so the grey is not left behind by the earlier
        // call.
        QCOMPARE(strip.grab().toImage().pixelColor(samples[0]), QColor(36, 68, 105));
    }

    // ---- the window picker over scripted listings ----

    void thePickersOwnWindowIsNeverListed()
    {
        EnumProcessWindows picker;
        // winId creates the native window if there is none yet, so the id exists before the
        // listing is written. It is cut to 32 bits to match the unsigned handles the picker
        // stores.
        const qint64 self = qint64(quint32(picker.winId()));
        kvfake::SetTopWindows(listing({windowEntry(4242, "xterm", "shell", ""), windowEntry(self, "tst", "picker", ""),
                                       windowEntry(0, "screen", "Desktop", "")}));
        picker.refreshItems();
        // Of three entries the picker's own is dropped; the others keep their order, and the
        // desktop with handle 0 counts as a valid window.
        QCOMPARE(picker.windows().size(), 2);
        QCOMPARE(picker.windows().at(0).nHwnd, 4242u);
        QCOMPARE(picker.windows().at(1).nHwnd, 0u);
        // One refresh asks the SDK exactly once, and building the picker asks for nothing.
        QCOMPARE(calls({"EnumTopWindows"}), QStringList{"EnumTopWindows 1"});
    }

    void rowHeightsFollowTheSnapshotSize_data()
    {
        // The size is read from the file's name, so none of these files needs to exist. Rows
        // without a usable size expect 56, and high pictures stop at 150.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("height");
        QTest::newRow("1920x1080, capped") << "/w/TmpWindowSnapshot/3_1920_1080_.bmp" << 150;
        QTest::newRow("800x600, capped") << "/w/TmpWindowSnapshot/0_800_600_.bmp" << 150;
        QTest::newRow("1000x200") << "/w/TmpWindowSnapshot/1_1000_200_.bmp" << 90;
        // The extra underscores belong to a folder. Splitting the whole path from the front would
        // take the wrong parts for width and height, so this must give the same 90 as the row
        // above.
        QTest::newRow("underscores in the root") << "/tmp/a_b_c/TmpWindowSnapshot/2_1000_200_.bmp" << 90;
        QTest::newRow("no file") << "" << 56;
        QTest::newRow("no size in the name") << "/w/snapshot.bmp" << 56;
        QTest::newRow("numbers that are none") << "/w/TmpWindowSnapshot/0_wide_high_.bmp" << 56;
        // A width of 0 has to be sorted out before the picture is scaled, as scaling divides by
        // it.
        QTest::newRow("zero width") << "/w/TmpWindowSnapshot/0_0_600_.bmp" << 56;
        QTest::newRow("negative height") << "/w/TmpWindowSnapshot/0_800_-600_.bmp" << 56;
        // Multiplying this height by the row width would overflow an int and could turn out
        // negative; the result must still be the upper limit.
        QTest::newRow("huge height") << "/w/TmpWindowSnapshot/0_1_2147483647_.bmp" << 150;
    }
    void rowHeightsFollowTheSnapshotSize()
    {
        QFETCH(QString, file);
        QFETCH(int, height);
        QCOMPARE(EnumProcessWindows::rowSizeFor(file), QSize(200, height));
    }

    // Nothing to share from a listing that is none; "ShareWindow" then does nothing.
    void listingsThatAreNoneListNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("an array") << QStringLiteral("[]");
        QTest::newRow("not JSON") << QStringLiteral("{\"windowsList\":[{\"nHwnd\":");
        QTest::newRow("no list") << QStringLiteral("{\"windows\":[{\"nHwnd\":5}]}");
        // One entry has no handle, one has it as a string and one is a number. The text "5" is not
        // accepted in place of the number 5.
        QTest::newRow("entries without a handle")
            << QStringLiteral("{\"windowsList\":[{\"strProcessName\":\"xterm\"},{\"nHwnd\":\"5\"},3]}");
    }
    void listingsThatAreNoneListNothing()
    {
        QFETCH(QString, text);
        kvfake::SetTopWindows(text.toStdString());
        EnumProcessWindows picker;
        QSignalSpy share(&picker, &EnumProcessWindows::shareScreenClicked);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        picker.refreshItems();
        QCOMPARE(picker.findChild<QListWidget *>("listWidgetWins")->count(), 0);
        // With no row to choose from, the click must pass without a signal and without reading a
        // missing entry.
        QTest::mouseClick(picker.findChild<QPushButton *>("pushButtonShareWin"), Qt::LeftButton);
        QCOMPARE(share.count(), 0);
    }

    void aLongListingKeepsTheDesktop()
    {
        // 300 windows with handles 1001 to 1300, and the desktop as entry 301, well behind the
        // cap.
        QJsonArray windows;
        for (int i = 1; i <= 300; ++i)
            windows.append(windowEntry(1000 + i, "app", QStringLiteral("window %1").arg(i), ""));
        windows.append(windowEntry(0, "screen", "Desktop", ""));
        kvfake::SetTopWindows(listing(windows));
        EnumProcessWindows picker;
        picker.refreshItems();
        QCOMPARE(picker.windows().size(), KVWindowInfo::kMaxWindows);
        // The window numbered 255, with handle 1000 + 255, sits at index 254, so the listing's
        // order is kept without gaps up to there.
        QCOMPARE(picker.windows().at(254).nHwnd, 1255u);
        // The desktop takes the last place although it was listed after the cap; simply cutting
        // the list off would have lost it.
        QCOMPARE(picker.windows().last().nHwnd, 0u);
        QCOMPARE(picker.findChild<QListWidget *>("listWidgetWins")->count(), KVWindowInfo::kMaxWindows);
    }

    // Snapshots are deleted once read, and what is left when the picker hides, but only inside
    // the SDK's snapshot folder.
    void onlySnapshotsInTheSnapshotFolderAreDeleted()
    {
        const QString folder = EnumProcessWindows::snapshotFolder();
        // Removes what an earlier run may have left, since this is the real snapshot folder and
        // not a temporary one.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString shown = folder + "/0_400_300_.bmp";
        // The picture of the picker's own window: it is not listed, so it is not read, and its
        // file is left for the clean-up on hiding.
        const QString own = folder + "/1_250_509_.bmp";
        const QString outside = elsewhere.filePath("2_400_300_.bmp");
        // The path begins with the snapshot folder as text but leads out of it through "..". A
        // check of the beginning alone would let the file be deleted.
        const QString climbing =
            folder + "/../" + QDir(folder + "/..").relativeFilePath(elsewhere.filePath("3_4_3_.bmp"));
        // A link that lies inside the folder and points to a file outside it. Both the link and
        // its target must survive.
        const QString linked = folder + "/4_400_300_.bmp";
        // Goes with an entry that has no handle, so it too stays unread until the picker hides.
        const QString noWindow = folder + "/5_400_300_.bmp";
        for (const QString &file : {shown, own, noWindow, outside, elsewhere.filePath("3_4_3_.bmp")})
            QVERIFY(writeBmp(file, QSize(400, 300)));
        QVERIFY(QFile::link(outside, linked));
        EnumProcessWindows picker;
        const qint64 self = qint64(quint32(picker.winId()));
        kvfake::SetTopWindows(listing(
            {windowEntry(11, "a", "shown", shown), windowEntry(self, "tst", "own", own),
             windowEntry(12, "b", "outside", outside), windowEntry(13, "c", "climbing", climbing),
             windowEntry(14, "d", "linked", linked), QJsonObject{{"strProcessName", "e"}, {"strFilename", noWindow}},
             windowEntry(0, "screen", "Desktop", "")}));
        picker.move(100, 100);
        picker.show();
        picker.refreshItems();
        // Seven entries less the picker's own and the one without a handle. Being outside the
        // folder keeps a file from deletion, not its window from the list.
        QCOMPARE(picker.findChild<QListWidget *>("listWidgetWins")->count(), 5);
        QVERIFY(!QFile::exists(shown));
        // Still there after the refresh, which shows that the later deletion comes from hiding and
        // not from reading.
        QVERIFY(QFile::exists(own));
        QVERIFY(QFile::exists(noWindow));
        picker.hide();
        QVERIFY(!QFile::exists(own));
        QVERIFY(!QFile::exists(noWindow));
        QVERIFY(QFile::exists(outside));
        QVERIFY(QFile::exists(elsewhere.filePath("3_4_3_.bmp")));
        // Tests the link itself; exists would follow it and report on the target instead.
        QVERIFY(QFileInfo(linked).isSymLink());
        QDir(folder).removeRecursively();
    }

    void hidingEmptiesThePickerUntilTheNextListing()
    {
        kvfake::SetTopWindows(listing({windowEntry(21, "a", "one", ""), windowEntry(0, "screen", "Desktop", "")}));
        EnumProcessWindows picker;
        QSignalSpy toggled(&picker, &EnumProcessWindows::toggled);
        QSignalSpy share(&picker, &EnumProcessWindows::shareScreenClicked);
        auto *list = picker.findChild<QListWidget *>("listWidgetWins");
        picker.show();
        picker.refreshItems();
        QCOMPARE(list->count(), 2);
        // A fresh listing selects its first row, so "ShareWindow" has a choice at once. That makes
        // the silence after hiding below a result of the emptied list.
        QCOMPARE(list->currentRow(), 0);
        picker.hide();
        picker.show();
        // Showing again brings nothing back by itself; the list fills with the next refreshItems.
        QCOMPARE(list->count(), 0);
        QTest::mouseClick(picker.findChild<QPushButton *>("pushButtonShareWin"), Qt::LeftButton);
        QCOMPARE(share.count(), 0);
        picker.hide();
        // Two rounds of show and hide give true, false, true, false, one signal for each change of
        // visibility.
        QCOMPARE(toggled.count(), 4);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QCOMPARE(toggled.at(1).at(0).toBool(), false);
    }
};

// Creates the QApplication that the widgets need and runs the test slots in the order of their
// declaration. The moc file has to be included after the class because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_MAIN(TstKVMeetingControls)
#include "tst_kvmeetingcontrols.moc"
