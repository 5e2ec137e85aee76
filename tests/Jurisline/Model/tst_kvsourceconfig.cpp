// The stored capture, play and crypto settings over a shared file the sqlite3 tool fills and
// reads back: defaults of empty tables and what a save writes of them, the camera and microphone
// re-selected from the fake SDK's lists, the push-to-talk keys, the play parameters' stand-ins and
// signals, texts with quotes and a save whose insert fails, and the crypto module's replies.
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Runs the sqlite3 tool in a process of its own, so a test sees what is really in the file and not
// what an object holds in memory. A failure comes back as text that matches no expected value, so
// the caller's QCOMPARE prints the tool's error message. A statement without output gives an empty
// string.
QString sqlite(const QString &file, const QString &sql)
{
    QProcess p;
    // File and SQL go as separate arguments without a shell, so quotes and semicolons in the SQL
    // need no escaping.
    p.start(QStringLiteral("sqlite3"), {file, sql});
    // waitForFinished is also false when the tool cannot be started, so a machine without sqlite3
    // ends up here too.
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Argument texts of the recorded calls to one SDK function, one comma-separated string per call.
// Tests compare positions in this list, so the order of the calls counts.
QStringList calls(const char *name)
{
    QStringList out;
    for (const kvfake::Call &c : kvfake::CallsNamed(name))
        out << QString::fromStdString(c.args);
    return out;
}

// Collects the getters' values in one map, so a single QCOMPARE covers them all. The keys are
// names local to this test, not column names; a new setting has to be added here and to the
// expected defaults.
QVariantMap videoFields()
{
    const KVVideoSourceInfo *v = KVVideoSourceInfo::instance();
    return {{"type", v->videoSourceType()},
            {"value", v->videoSourceValue()},
            {"captureLevel", v->videoSourceCaptureLevel()},
            {"qos", v->videoSourceQos()},
            {"bitrateLevel", v->videoSourceBitrateLevel()},
            {"bitrate", v->videoSourceBitrate()},
            {"orientation", v->videoOrientation()},
            {"dualStream", v->dualStream()},
            {"multiScreen", v->multiScreen()},
            {"autoAccept", v->autoAcceptMeeting()},
            {"waterMask", v->waterMask()},
            {"playTranscoding", v->playTranscoding()},
            {"hideControl", v->isHideDisplayMeetingControl()},
            {"autoCheck", v->isAutoMeetingCheck()},
            {"audioPreview", v->isAudioPreview()},
            {"court", v->court()},
            {"courtRoom", v->courtRoom()}};
}

// micID is read from the object only: the table has no column for it, because the id is looked up
// again from the stored name at each load.
QVariantMap audioFields()
{
    const KVAudioSourceInfo *a = KVAudioSourceInfo::instance();
    return {{"micID", a->micID()},         {"value", a->audioSourceValue()}, {"usePtt", a->usePttShortcut()},
            {"key", a->pttShortcutKey()},  {"encoder", a->audioEncoder()},    {"agc", a->enableAGC()},
            {"ns", a->enableNS()},         {"device", a->audioDeviceIndex()}};
}

// The transport type is not in this map. It is checked through the first column of the saved row
// and through defaultTsChanged.
QVariantMap playFields()
{
    const KVPlayParamConfigInfo *p = KVPlayParamConfigInfo::instance();
    return {{"fixedPlayMode", p->fixedPlayMode()}, {"stretch", p->stretchType()},
            {"stream", p->streamType()},           {"startTranscode", p->startTranscodeNum()},
            {"patrol", p->autoPatrolInterval()},   {"aecm", p->aecmEnable()}};
}

// The two passwords are left out here; the tests check them in the T_SECRET_CONFIG_V1 row instead.
QVariantMap secretFields()
{
    const KVSecretSourceConfig *s = KVSecretSourceConfig::instance();
    return {{"type", s->secretType()},
            {"ip", s->clientDCMIPAddress()},
            {"port", s->clientDCMPort()},
            {"account", s->clientDCMAccount()},
            {"tfPath", s->tfCardPath()}};
}

} // namespace

// Each case gets a new HOME with an empty shared file, while the settings objects are singletons
// that live through the whole run. A case therefore writes its rows with the sqlite3 tool, has the
// objects read again through loadWith, and then checks both the getters and the file. The slots
// run in the order of declaration, and loadsAtTheFirstUseAfterTheFileIsOpen has to stay the first
// one that touches a settings object.
class TstKVSourceConfig : public QObject {
    Q_OBJECT
private:
    // Owns the directory that serves as HOME; resetting it deletes the directory with the shared
    // file in it.
    std::unique_ptr<QTemporaryDir> m_home;

    // Asked anew each time and not cached, because HOME changes with every case.
    QString file() const { return KVLocalDatabase::commonDatabasePath(); }

    // Rows the sqlite3 tool writes, then every object loaded again.
    void loadWith(const QString &sql = QString())
    {
        // An insert prints nothing, so the empty string means success; an error would return the
        // failure text and not match.
        if (!sql.isEmpty())
            QCOMPARE(sqlite(file(), sql), QString());
        // The objects load by themselves only once per process, so without these calls they would
        // still hold the values of the case before.
        KVVideoSourceInfo::instance()->reloadForTest();
        KVAudioSourceInfo::instance()->reloadForTest();
        KVPlayParamConfigInfo::instance()->reloadForTest();
        KVSecretSourceConfig::instance()->reloadForTest();
    }

private slots:
    // Once for the whole run and before any case: cryptoReplies emits SDK messages and waits for
    // them to arrive at the dispatch center.
    void initTestCase() { installSdkCallback(); }

    // A shared file of its own for every case.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        // Has to come before createCommonDatabase, so that the shared file is made in this case's
        // directory and not in the user's own home.
        qputenv("HOME", m_home->path().toUtf8());
        // Forgets the SDK calls and log lines of the case before, since the tests compare exact
        // lists and counts.
        kvfake::Reset();
        QVERIFY(KVLocalDatabase::createCommonDatabase());
    }

    void cleanup()
    {
        // The connection is closed while HOME still names this case's directory and the file still
        // exists; only then is the directory removed.
        KVLocalDatabase::closeDatabase(KVLocalDatabase::commonDatabasePath());
        m_home.reset();
    }

    // Loaded at the first use once the shared file is open, and only then.
    void loadsAtTheFirstUseAfterTheFileIsOpen()
    {
        // This is the first use in the process: the rows are there before it.
        QCOMPARE(sqlite(file(), "INSERT INTO T_PLAY_PARAM_CONFIG VALUES (3, 2, 0, 5, 30)"), QString());
        // Second and fifth column of the row (3, 2, 0, 5, 30).
        QCOMPARE(KVPlayParamConfigInfo::instance()->stretchType(), 2);
        QCOMPARE(KVPlayParamConfigInfo::instance()->autoPatrolInterval(), 30);
        // Changes the file behind the loaded object. The getter must still answer 2, which shows
        // that later reads come from memory.
        QCOMPARE(sqlite(file(), "UPDATE T_PLAY_PARAM_CONFIG SET StretchType = 1"), QString());
        QCOMPARE(KVPlayParamConfigInfo::instance()->stretchType(), 2); // never again
    }

    void defaultsOfEmptyTablesAndTheirSave()
    {
        // No rows are written, so what the getters return now are the defaults of the objects
        // themselves.
        loadWith();
        QCOMPARE(videoFields(), (QVariantMap{{"type", 0},           {"value", QString()},
                                             {"captureLevel", 1},   {"qos", true},
                                             {"bitrateLevel", 1},   {"bitrate", 1024},
                                             {"orientation", 529},  {"dualStream", 1},
                                             {"multiScreen", 0},    {"autoAccept", 0},
                                             {"waterMask", false},  {"playTranscoding", false},
                                             {"hideControl", false}, {"autoCheck", false},
                                             {"audioPreview", false}, {"court", QString()},
                                             {"courtRoom", QString()}}));
        QCOMPARE(audioFields(), (QVariantMap{{"micID", 0},     {"value", QString()}, {"usePtt", 0},
                                             {"key", QString()}, {"encoder", 2},      {"agc", true},
                                             {"ns", true},      {"device", 0}}));
        // fixedPlayMode is 2 here although the save below writes 3 as the transport type, so the
        // two must not be taken for the same value.
        QCOMPARE(playFields(), (QVariantMap{{"fixedPlayMode", 2}, {"stretch", 0}, {"stream", 0},
                                            {"startTranscode", 9}, {"patrol", 10}, {"aecm", true}}));
        QCOMPARE(secretFields(), (QVariantMap{{"type", 0}, {"ip", QString()}, {"port", 0},
                                              {"account", QString()}, {"tfPath", QString()}}));
        // Ten digits and 26 letters make 36 keys, in the order Ctrl+0 to Ctrl+9, then Ctrl+A to
        // Ctrl+Z.
        QCOMPARE(KVAudioSourceInfo::instance()->pttShortcutKeys().size(), 36);
        QCOMPARE(KVAudioSourceInfo::instance()->pttShortcutKeys().first(), QStringLiteral("Ctrl+0"));
        QCOMPARE(KVAudioSourceInfo::instance()->pttShortcutKeys().last(), QStringLiteral("Ctrl+Z"));

        // Saving the untouched defaults must produce complete rows. The queries that follow name
        // their columns where texts are involved, so that quote() can be applied to them.
        QCOMPARE(KVVideoSourceInfo::instance()->save(), 0);
        QCOMPARE(KVAudioSourceInfo::instance()->save(), 0);
        QCOMPARE(KVPlayParamConfigInfo::instance()->save(), 0);
        KVSecretSourceConfig::instance()->save();
        // Texts as texts (quote() tells '' from NULL).
        QCOMPARE(sqlite(file(), "SELECT VideoSourceType, quote(VideoSourceValue), VideoSourceCaptureLevel, VideoSourceQos,"
                                " VideoSourceBitrateLevel, VideoSourceBitrate, VideoOrientation, DualStream, MultiScreen,"
                                " AutoAcceptMeeting, WaterMask, PlayTranscoding, IsHideDisplayMeetingControl,"
                                " IsAutoMeetingCheck, IsAudioPreview, quote(Court), quote(CourtRoom), Ifly"
                                " FROM T_VIDEO_SOURCE_CONFIG"),
                 QStringLiteral("0|''|1|1|1|1024|529|1|0|0|0|0|0|0|0|''|''|0"));
        QCOMPARE(sqlite(file(), "SELECT quote(AudioSourceValue), UsePttShortcut, quote(PttShortcutKey), AudioEncoder,"
                                " EnableAGC, EnableNS, AudioDeviceIndex FROM T_AUDIO_SOURCE_CONFIG"),
                 QStringLiteral("''|0|''|2|1|1|0"));
        // Two statements give two lines of output, hence the line break before the 1 of the AECM
        // table.
        QCOMPARE(sqlite(file(), "SELECT * FROM T_PLAY_PARAM_CONFIG; SELECT * FROM T_AECM_CONFIG"),
                 QStringLiteral("3|0|0|9|10\n1"));
        // The passwords have no getter in secretFields, so this query is where their empty default
        // is seen.
        QCOMPARE(sqlite(file(), "SELECT SecretType, quote(ClientDCMIPAddress), ClientDCMPort, quote(ClientDCMAccount),"
                                " quote(ClientDCMPassword), quote(TFCardPassword), quote(TFCardPath)"
                                " FROM T_SECRET_CONFIG_V1"),
                 QStringLiteral("0|''|0|''|''|''|''"));
        // A save is one row, however often it runs.
        KVVideoSourceInfo::instance()->save();
        // This was the second save of the video settings, so a count of 1 shows that the row is
        // replaced and not appended.
        QCOMPARE(sqlite(file(), "SELECT count(*) FROM T_VIDEO_SOURCE_CONFIG"), QStringLiteral("1"));
    }

    // Every row in order, the last winning; bools as "not 0", the QoS switch by its low byte.
    void rowsByPosition()
    {
        // Values are given by position, so each row must fill all 18 columns in table order. The
        // two rows differ in nearly every column, which shows which one won. Type 1 keeps the
        // camera selection out of this case.
        loadWith("INSERT INTO T_VIDEO_SOURCE_CONFIG VALUES (1,'x',3,1,3,4096,90,0,1,1,1,1,1,1,1,'c1','r1',1);"
                 "INSERT INTO T_VIDEO_SOURCE_CONFIG VALUES (1,'',2,256,2,2048,180,0,2,3,7,0,2,0,5,'c2','r2',1);");
        const QVariantMap v = videoFields();
        QCOMPARE(v.value("captureLevel").toInt(), 2);
        QCOMPARE(v.value("qos").toBool(), false); // 256: its low byte is 0
        QCOMPARE(v.value("orientation").toInt(), 180);
        // Unlike the bool columns, this one and autoAccept keep their number: 2 stays 2 and 3
        // stays 3.
        QCOMPARE(v.value("multiScreen").toInt(), 2);
        QCOMPARE(v.value("autoAccept").toInt(), 3);
        // 7 reads as true here, as do 2 and 5 in the columns below. The QoS value 256 would be
        // true by this rule as well, so the row tells the two rules apart.
        QCOMPARE(v.value("waterMask").toBool(), true);
        QCOMPARE(v.value("playTranscoding").toBool(), false);
        QCOMPARE(v.value("hideControl").toBool(), true);
        QCOMPARE(v.value("audioPreview").toBool(), true);
        QCOMPARE(v.value("court").toString(), QStringLiteral("c2"));
        QCOMPARE(v.value("courtRoom").toString(), QStringLiteral("r2"));
    }

    // Type 0: the stored camera when listed, else the first listed one; an empty or non-numeric
    // value counts as camera 0 and becomes "0" (a meeting's capture refuses an empty camera). In
    // memory only, until the next save.
    void cameraReselection_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("cameras");
        QTest::addColumn<QString>("expected");
        // Expected answer of hasVideoSource(), which depends on a camera being found and not just
        // on a value being stored.
        QTest::addColumn<bool>("hasSource");
        // Neither id is 5, so a stored "5" has to fall back to the first entry, 2.
        const QString two = R"({"deviceList":[{"nID":2,"strName":"A"},{"nID":7,"strName":"B"}]})";
        QTest::newRow("missing: the first listed") << "5" << two << "2" << true;
        QTest::newRow("listed: kept") << "5" << R"({"deviceList":[{"nID":5,"strName":"A"}]})" << "5" << true;
        // With nothing to choose from, the stored value survives, so the camera can be found again
        // at a later load, but there is no source for now.
        QTest::newRow("no camera: kept") << "5" << R"({"deviceList":[]})" << "5" << false;
        QTest::newRow("unreadable list: kept") << "5" << "not json" << "5" << false;
        // Camera 0 is deliberately the second entry: a plain fallback to the first would give "3",
        // so "0" proves that the empty value was looked up as camera 0.
        QTest::newRow("empty value, camera 0 listed") << "" << R"({"deviceList":[{"nID":3},{"nID":0}]})" << "0" << true;
        QTest::newRow("text value, camera 0 listed") << "front" << R"({"deviceList":[{"nID":0}]})" << "0" << true;
        // The empty value counts as camera 0, which is not listed, so the usual fallback applies
        // and gives 4.
        QTest::newRow("empty value, no camera 0") << "" << R"({"deviceList":[{"nID":4},{"nID":6}]})" << "4" << true;
        // A text id "9", an object without an id and a bare number are passed over, which leaves 4
        // as the first usable entry.
        QTest::newRow("entries without a numeric id skipped")
            << "5" << R"({"deviceList":[{"nID":"9"},{"strName":"x"},3,{"nID":4}]})" << "4" << true;
        // The names are given as UTF-8 bytes, so the test does not depend on the encoding of the
        // source file. Multi-byte names must not disturb the reading of the ids: 5 is missing, so
        // 2 is taken.
        QTest::newRow("Chinese camera names")
            << "5"
            << QString::fromUtf8("{\"deviceList\":[{\"nID\":2,\"strName\":\"\xe5\x89\x8d\xe7\xbd\xae\xe6\x91\x84\xe5\x83"
                                 "\x8f\xe5\xa4\xb4\"},{\"nID\":7,\"strName\":\"\xe5\x90\x8e\"}]}")
            << "2" << true;
    }
    void cameraReselection()
    {
        QFETCH(QString, stored);
        QFETCH(QString, cameras);
        QFETCH(QString, expected);
        QFETCH(bool, hasSource);
        // Set before loadWith, because the camera is chosen while the settings are being loaded.
        kvfake::SetCameraList(cameras.toStdString());
        // Names only two columns and leaves the others to the table's own defaults.
        loadWith(QStringLiteral("INSERT INTO T_VIDEO_SOURCE_CONFIG (VideoSourceType, VideoSourceValue) VALUES (0, '%1')")
                     .arg(stored));
        QCOMPARE(KVVideoSourceInfo::instance()->videoSourceValue(), expected);
        QCOMPARE(KVVideoSourceInfo::instance()->hasVideoSource(), hasSource);
        // The new choice must not have reached the file yet; the save below is what writes it.
        QCOMPARE(sqlite(file(), "SELECT VideoSourceValue FROM T_VIDEO_SOURCE_CONFIG"), stored);
        KVVideoSourceInfo::instance()->save();
        QCOMPARE(sqlite(file(), "SELECT VideoSourceValue FROM T_VIDEO_SOURCE_CONFIG"), expected);
    }

    // What reaches the SDK: the IP camera cleared, set again for type 2, the QoS switch (property
    // 1); a save also sets the orientation (property 7). Screen and IP camera need no list.
    void sourcesAppliedToTheSdk()
    {
        loadWith("INSERT INTO T_VIDEO_SOURCE_CONFIG (VideoSourceType, VideoSourceValue, VideoSourceQos, VideoOrientation)"
                 " VALUES (2, 'court-ipc-1', 1, 90)");
        // A load makes two calls: the first clears the IP camera with an empty reference and 0,
        // the second sets the stored one with 1. If the order changed, the camera would end up
        // cleared.
        const QStringList ipc = calls("SetUserUseIPC");
        QCOMPARE(ipc.size(), 2);
        QVERIFY(ipc[0].endsWith(",,0"));
        QVERIFY(ipc[1].endsWith(",court-ipc-1,1"));
        QCOMPARE(ipc[0].section(',', 0, 0), ipc[1].section(',', 0, 0)); // one session
        // The arguments begin with the property and its value: property 1, QoS, set to 1.
        QCOMPARE(calls("SetCaptureProperty"), QStringList{"1,1,0,1"});
        QCOMPARE(calls("GetCameraList"), QStringList());

        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        // Drops the calls made by the load, so the checks below see only what the setters and
        // saves cause.
        kvfake::Reset();
        // Whether there is a source depends on the type. An IP camera (2) needs a reference, so it
        // is lost with the empty value; type 1 counts even with an empty value; type 4 never does
        // here.
        QVERIFY(video->hasVideoSource());
        video->setVideoSourceValue(QString());
        QVERIFY(!video->hasVideoSource());
        video->setVideoSourceType(1);
        QVERIFY(video->hasVideoSource());
        video->setVideoSourceType(4);
        QVERIFY(!video->hasVideoSource());
        QCOMPARE(calls("GetCameraList"), QStringList());

        // A save: type 2 without a reference clears the IP camera.
        video->setVideoSourceType(2);
        video->setVideoSourceQos(false);
        video->save();
        // value(0) gives an empty string when no call was recorded, so the check fails cleanly
        // where an index would be out of range.
        QVERIFY(calls("SetUserUseIPC").value(0).endsWith(",,0"));
        // QoS is now 0, and the 90 is the orientation from the loaded row, which nothing has
        // changed since.
        QCOMPARE(calls("SetCaptureProperty"), (QStringList{"1,0,0,1", "7,90,0,1"}));
        kvfake::Reset();
        video->setVideoSourceValue(QStringLiteral("court-ipc-2"));
        video->save();
        QVERIFY(calls("SetUserUseIPC").value(0).endsWith(",court-ipc-2,1"));

        // The session flag counts only for an IP camera.
        video->setSessionSourceFlag(true);
        QVERIFY(video->sessionSourceFlag());
        // The flag is still set at this point; the getter answers false because the type is no
        // longer 2.
        video->setVideoSourceType(0);
        QVERIFY(!video->sessionSourceFlag());
        // The object outlives this case, so the flag is put back for the ones that follow.
        video->setSessionSourceFlag(false);
    }

    // The microphone is found again by its name (the later of two), else the first listed.
    void microphoneByName_data()
    {
        // Stored is the name in the table; micID and name are what the object must hold after
        // loading with the given list.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("mics");
        QTest::addColumn<int>("micID");
        QTest::addColumn<QString>("name");
        QTest::newRow("second entry") << "USB Mic" << R"({"deviceList":[{"nID":3,"strName":"Built-in"},)"
                                                      R"({"nID":8,"strName":"USB Mic"}]})"
                                      << 8 << "USB Mic";
        // Ids 4 and 9 carry the same name; 9 wins, so the search must not stop at the first match.
        QTest::newRow("two of the name: the later") << "USB Mic" << R"({"deviceList":[{"nID":4,"strName":"USB Mic"},)"
                                                                    R"({"nID":9,"strName":"USB Mic"}]})"
                                                    << 9 << "USB Mic";
        // "usb mic" does not match "USB Mic", so the first entry, 3, is taken and its name
        // replaces the stored one.
        QTest::newRow("case counts") << "usb mic" << R"({"deviceList":[{"nID":3,"strName":"Built-in"},)"
                                                     R"({"nID":8,"strName":"USB Mic"}]})"
                                     << 3 << "Built-in";
        QTest::newRow("missing: the first") << "Gone" << R"({"deviceList":[{"nID":3,"strName":"Built-in"}]})" << 3
                                            << "Built-in";
        // With an empty list there is no id to take, so micID is 0 while the stored name is kept.
        QTest::newRow("none listed: kept") << "Gone" << R"({"deviceList":[]})" << 0 << "Gone";
    }
    void microphoneByName()
    {
        QFETCH(QString, stored);
        QFETCH(QString, mics);
        QFETCH(int, micID);
        QFETCH(QString, name);
        kvfake::SetMicList(mics.toStdString());
        // By position: name, push-to-talk on, key, encoder 3, AGC off, NS on, device 2. These
        // differ from the defaults (encoder 2, AGC on, device 0), so the checks below prove that
        // they were read.
        loadWith(QStringLiteral("INSERT INTO T_AUDIO_SOURCE_CONFIG VALUES ('%1', 1, 'Ctrl+M', 3, 0, 1, 2)").arg(stored));
        QCOMPARE(KVAudioSourceInfo::instance()->micID(), micID);
        QCOMPARE(KVAudioSourceInfo::instance()->audioSourceValue(), name);
        QCOMPARE(audioFields().value("encoder").toInt(), 3);
        QCOMPARE(audioFields().value("agc").toBool(), false);
        QCOMPARE(audioFields().value("device").toInt(), 2);
    }

    void pushToTalkKeys_data()
    {
        QTest::addColumn<QString>("stored");
        // What the getter returns after loading; a key that is not exactly one of the 36 listed
        // becomes empty.
        QTest::addColumn<QString>("loaded");
        QTest::newRow("listed") << "Ctrl+M" << "Ctrl+M";
        QTest::newRow("digit") << "Ctrl+0" << "Ctrl+0";
        QTest::newRow("lower case") << "ctrl+m" << "";
        QTest::newRow("not listed") << "F5" << "";
    }
    void pushToTalkKeys()
    {
        QFETCH(QString, stored);
        QFETCH(QString, loaded);
        loadWith(QStringLiteral("INSERT INTO T_AUDIO_SOURCE_CONFIG (AudioSourceValue, UsePttShortcut, PttShortcutKey) "
                                "VALUES ('m', 1, '%1')")
                     .arg(stored));
        QCOMPARE(KVAudioSourceInfo::instance()->pttShortcutKey(), loaded);
        // A refused key clears only the key: the push-to-talk switch stays on as stored.
        QCOMPARE(KVAudioSourceInfo::instance()->usePttShortcut(), 1);
    }

    void playParameters()
    {
        // The row holds transport type 3, stretch 1, stream 1 and a 0 for both the start number
        // and the patrol interval. The zeros are read as 9 and 10.
        loadWith("INSERT INTO T_PLAY_PARAM_CONFIG VALUES (3, 1, 1, 0, 0); INSERT INTO T_AECM_CONFIG VALUES (0);");
        KVPlayParamConfigInfo *play = KVPlayParamConfigInfo::instance();
        QCOMPARE(play->startTranscodeNum(), 9);
        QCOMPARE(play->autoPatrolInterval(), 10);
        QCOMPARE(play->stretchType(), 1);
        QCOMPARE(play->streamType(), 1);
        QVERIFY(!play->aecmEnable());

        QSignalSpy ts(play, &KVPlayParamConfigInfo::defaultTsChanged);
        QSignalSpy aecm(play, &KVPlayParamConfigInfo::aecmKeyChanged);
        QSignalSpy transcode(play, &KVPlayParamConfigInfo::defaultStartTransNumChanged);
        // Each of these three calls sets what is already in effect, 9 being what the getter gives
        // for the stored 0, so none may send a signal.
        play->setTransportType(3);
        play->setAecmEnable(false);
        play->setStartTranscodeNum(9);
        QCOMPARE(ts.size() + aecm.size() + transcode.size(), 0);
        play->setTransportType(2);
        // The repeated call must stay silent, so the count below is 1 and not 2.
        play->setTransportType(2);
        QCOMPARE(ts.size(), 1);
        QCOMPARE(ts.first().first().toInt(), 2);
        QCOMPARE(play->fixedPlayMode(), 2);
        play->setAecmEnable(true);
        QCOMPARE(aecm.size(), 1);
        QCOMPARE(aecm.first().first().toBool(), true);
        play->save();
        // The stored interval, not its stand-in.
        QCOMPARE(sqlite(file(), "SELECT * FROM T_PLAY_PARAM_CONFIG; SELECT * FROM T_AECM_CONFIG"),
                 QStringLiteral("2|1|1|9|0\n1"));
    }

    // Texts with quotes and SQL in them are values; a save whose insert fails keeps the old row.
    void quotedTextsAndFailedSaves()
    {
        loadWith();
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
        const QString court = QStringLiteral("Court \"A\"");
        // Holds a single quote, a double quote and a closing bracket, so it would end the value in
        // either quoting style if it were pasted into the statement. The count of T_VERSION
        // further down shows that the DROP was never run.
        const QString room = QStringLiteral("Room 'B\"); DROP TABLE T_VERSION; --");
        const QString mic = QStringLiteral("Mic \"X\"; 2");
        video->setCourt(court);
        video->setCourtRoom(room);
        // Type 2 makes the value a free reference; with type 0 the load would take it for a camera
        // number and might replace it.
        video->setVideoSourceType(2);
        video->setVideoSourceValue(QStringLiteral("ipc\"1"));
        video->save();
        audio->setAudioSourceValue(mic);
        audio->save();
        // Reads everything back from the file, so the comparisons below test the stored texts and
        // not the ones just set in memory.
        loadWith();
        QCOMPARE(video->court(), court);
        QCOMPARE(video->courtRoom(), room);
        QCOMPARE(video->videoSourceValue(), QStringLiteral("ipc\"1"));
        QCOMPARE(audio->audioSourceValue(), mic);
        QCOMPARE(sqlite(file(), "SELECT count(*) FROM T_VERSION"), QStringLiteral("1"));

        // From here on the database aborts each insert into this table. A save must still leave
        // one row, so removing the old row may not take effect without the insert.
        QCOMPARE(sqlite(file(), "CREATE TRIGGER refuse BEFORE INSERT ON T_VIDEO_SOURCE_CONFIG "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
                 QString());
        video->setCourt(QStringLiteral("other"));
        // The expected return value is 0 even with the insert refused, so the outcome has to be
        // read from the file: memory holds the new court, the row still the old one.
        QCOMPARE(video->save(), 0);
        QCOMPARE(video->court(), QStringLiteral("other"));
        QCOMPARE(sqlite(file(), "SELECT Court FROM T_VIDEO_SOURCE_CONFIG"), court);
    }

    // The crypto module's start (45427) and stop (45429) replies: success saves, a failure says so
    // and keeps the user's choice in memory and in the file; 1780900102 is neither.
    void cryptoReplies_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("initSignal");   // -1 none, 0 false, 1 true
        QTest::addColumn<int>("uninitSignal"); // -1 none, 0 false, 1 true
        QTest::newRow("start: success") << 45427 << 0 << true << 1 << -1;
        // Code 1 for a start is saved like a success but sends no signal, so a listener does not
        // hear of it.
        QTest::newRow("start: 1") << 45427 << 1 << true << -1 << -1;
        QTest::newRow("start: in progress") << 45427 << 1780900102 << false << -1 << -1;
        QTest::newRow("start: failure") << 45427 << 5 << false << 0 << -1;
        QTest::newRow("stop: success") << 45429 << 0 << true << -1 << 1;
        QTest::newRow("stop: failure") << 45429 << 5 << false << -1 << 0;
        // A message number between the two must be ignored even though its result code is 0.
        QTest::newRow("other message") << 45428 << 0 << false << -1 << -1;
    }
    void cryptoReplies()
    {
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(bool, saved);
        QFETCH(int, initSignal);
        QFETCH(int, uninitSignal);
        // An older file with the passwords in clear.
        loadWith("INSERT INTO T_SECRET_CONFIG_V1 VALUES (1, '10.0.0.9', 9010, 'clerk', '12345678', 'tf-pw', '/mnt/tf')");
        KVSecretSourceConfig *secret = KVSecretSourceConfig::instance();
        QCOMPARE(secretFields(), (QVariantMap{{"type", 1}, {"ip", "10.0.0.9"}, {"port", 9010},
                                              {"account", "clerk"}, {"tfPath", "/mnt/tf"}}));
        // The file says 1 and memory now says 3, so the first column of the row shows afterwards
        // whether a save took place.
        secret->setSecretType(3); // chosen, not yet stored
        QSignalSpy init(secret, &KVSecretSourceConfig::initCmResult);
        QSignalSpy uninit(secret, &KVSecretSourceConfig::uninitCmResult);
        // Some rows expect neither a save nor a result signal. Waiting for the datagram itself
        // gives those a definite end too, so that "nothing happened" is not checked too early.
        QSignalSpy delivered(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
        kvfake::Emit(type, 17, QStringLiteral(R"({"m_nResultCode":%1,"m_nDevType":1,"m_strUserId":"u1"})")
                                   .arg(code)
                                   .toStdString());
        kvfake::WaitIdle();
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 5000);

        // A negative expectation means no signal at all; otherwise exactly one, whose argument is
        // compared below. The guard keeps first() from being called on an empty list.
        QCOMPARE(init.size(), initSignal < 0 ? 0 : 1);
        if (initSignal >= 0)
            QCOMPARE(init.first().first().toBool(), initSignal == 1);
        QCOMPARE(uninit.size(), uninitSignal < 0 ? 0 : 1);
        if (uninitSignal >= 0)
            QCOMPARE(uninit.first().first().toBool(), uninitSignal == 1);
        QCOMPARE(secret->secretType(), 3);
        // A save writes the new type 3 and leaves both password columns empty. Without a save the
        // old row must be unchanged in every column, passwords included.
        QCOMPARE(sqlite(file(), "SELECT * FROM T_SECRET_CONFIG_V1"),
                 saved ? QStringLiteral("3|10.0.0.9|9010|clerk|||/mnt/tf")
                       : QStringLiteral("1|10.0.0.9|9010|clerk|12345678|tf-pw|/mnt/tf"));
        // The failure line is expected exactly when a result signal carries false. For 1780900102,
        // for example, both expectations are -1, so a log line about the crypto module would fail
        // the test.
        bool failureLogged = false;
        for (const kvfake::LogLine &l : kvfake::LogLines())
            failureLogged = failureLogged || QString::fromStdString(l.text).contains("crypto module");
        QCOMPARE(failureLogged, initSignal == 0 || uninitSignal == 0);
    }
};

// Creates the application object whose event loop the timed waits need, then runs the slots. The
// moc file is included below because the Q_OBJECT class is declared in this source file and not in
// a header.
QTEST_MAIN(TstKVSourceConfig)
#include "tst_kvsourceconfig.moc"
