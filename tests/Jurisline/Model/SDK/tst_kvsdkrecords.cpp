// The records the client reads from the SDK's notices and results: the connection state, device
// alarms with their linkages and extensions, recording notices, the play, capture and download
// results, voice activity and stream state, recording sizes, a meeting's recording list and the
// crypto module's answers.
// Lenient reading (a key of another kind keeps the field), the initial values after text that is
// not JSON with each reader's ERROR line, secrets masked in that line, and the caps.
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/Model/SDK/KVAlarmNotify.h"
#include "Jurisline/Model/SDK/KVConnectStatusNotify.h"
#include "Jurisline/Model/SDK/KVEncryptInfo.h"
#include "Jurisline/Model/SDK/KVPlayerInfo.h"
#include "Jurisline/Model/SDK/KVRecordNotify.h"
#include "Jurisline/Model/SDK/KVSdkText.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QtTest>

#include <functional>
#include <tuple>

namespace {

// Filters what the fake SDK recorded down to one level, keeping the order of logging. Tests use
// the size of the result as a count of log lines, so an unexpected extra line at that level fails
// them as surely as an absent one.
QStringList logLines(int level)
{
    QStringList lines;
    for (const kvfake::LogLine &line : kvfake::LogLines())
        if (line.level == level)
            lines << QString::fromStdString(line.text);
    return lines;
}

// Level 3 is what the readers log for a text they refuse. Level 2, read through logLines directly,
// is what they log when they cut a list short but keep the rest.
QStringList errorLines()
{
    return logLines(3);
}

// The closing brace is left off, so parsing fails at the very end, after two complete keys. The
// result code 0 differs from the initial -1 of the play readers, so a reader that kept values from
// a half-read text would show it. The token is there to prove that the logged copy of the text is
// masked.
const QByteArray kNotJson = "{\"m_nCode\": 0, \"strUserTokenID\": \"tok-secret\"";

} // namespace

// A slot with a _data partner runs once per row of that table: QFETCH takes a column into a local,
// and QTEST compares a value with the column of the given name. The tests share no state but the
// fake's log.
class TstKVSdkRecords : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before each test function and again before each data row, so the log
    // counts start from zero every time. A slot that loops over several readers itself has to
    // reset the log inside its loop.
    void init() { kvfake::Reset(); }

    // The initial status is -2, which lies outside the three values the notice carries (1, 0 and
    // -1). An unread status can therefore not be mistaken for a lost connection.
    void connectStatus_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("errors");
        QTest::newRow("connected again") << QByteArray(R"({"m_nConnectStatus": 1})") << 1 << 0;
        QTest::newRow("reconnecting") << QByteArray(R"({"m_nConnectStatus": 0})") << 0 << 0;
        QTest::newRow("lost") << QByteArray(R"({"m_nConnectStatus": -1})") << -1 << 0;
        QTest::newRow("text status") << QByteArray(R"({"m_nConnectStatus": "1"})") << -2 << 0;
        QTest::newRow("missing status") << QByteArray(R"({"nStatus": 1})") << -2 << 0;
        // A fraction is still a number, so it passes the check of kind and replaces the initial
        // -2. It has no whole value, though, and comes out as 0, neither rounded nor cut to 1.
        QTest::newRow("fraction reads 0") << QByteArray(R"({"m_nConnectStatus": 1.5})") << 0 << 0;
        // An array is valid JSON, so nothing is logged, but its first element is not searched for
        // the key either.
        QTest::newRow("top-level array") << QByteArray(R"([{"m_nConnectStatus": 1}])") << -2 << 0;
        QTest::newRow("not JSON") << QByteArray("m_nConnectStatus=1") << -2 << 1;
    }

    void connectStatus()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, errors);
        const KVConnectStatusNotify notify(json);
        QTEST(notify.m_nConnectStatus, "status");
        const QStringList lines = errorLines();
        // QCOMPARE leaves the test function on failure, so the lines[0] below is reached only when
        // the expected line exists.
        QCOMPARE(lines.size(), errors);
        // The refused text is repeated between the parentheses. This one holds nothing to mask, so
        // it must appear unchanged.
        if (errors)
            QVERIFY2(lines[0].startsWith(", KVConnectStatusNotify.cpp,") &&
                         lines[0].contains(": Parse sdk connect notify(m_nConnectStatus=1) error:"),
                     qPrintable(lines[0]));
    }

    // One alarm mixes good values with values of the wrong kind, to show that a bad field or
    // element affects nothing but itself. The two lists treat a bad element differently: the
    // linkage list keeps a place for it, while the extension map leaves it out.
    void alarmReadsLinkagesInOrderAndExtensionsByKey()
    {
        const KVAlarmNotify alarm(R"({"nAlarmID": 7, "nAlarmLevelID": 2, "nAlarmType": "3",
            "strAlarmTypeName": "motion", "strDeviceName": "court 1", "strAlarmStartTime": "2026-12-15 10:00:00",
            "strAlarmDescribe": "d", "strUserID": "u", "strUserDomainCode": "ud", "strChannelCode": "c",
            "strChannelToken": "t", "strAlarmSource": 5,
            "alarmParamLinkageList": [
                {"m_nLinkActionType": 4, "m_strActionParam": "p1",
                 "m_amcFiveMetaCode": {"m_strDomainCode": "D", "m_strDeviceCode": "V", "m_strChannelCode": "C",
                                       "m_strStreamCode": "S", "strDomainCode": "wrong"}},
                {"m_nLinkActionType": 9, "m_strActionParam": "p2",
                 "m_amcFiveMetaCode": {"m_strDeviceCode": "V2"}},
                12],
            "alarmParamExtList": [
                {"strAlarmExtKey": "k", "strAlarmExtValue": "first"},
                {"strAlarmExtKey": "k", "strAlarmExtValue": "second"},
                {"strAlarmExtKey": "n", "strAlarmExtValue": 3},
                {"strAlarmExtValue": "keyless"},
                "x"]})");
        QCOMPARE(alarm.nAlarmID, 7);
        QCOMPARE(alarm.nAlarmLevelID, 2);
        // The alarm type was sent as the text "3". Text is not converted to a number, so the
        // initial -1 stays.
        QCOMPARE(alarm.nAlarmType, -1);
        QCOMPARE(alarm.strAlarmTypeName, QString("motion"));
        // No device code: read normally, left empty (the device manager drops such alarms).
        QVERIFY(alarm.strDeviceCode.isEmpty());
        QCOMPARE(alarm.strAlarmStartTime, QString("2026-12-15 10:00:00"));
        QCOMPARE(alarm.strChannelToken, QString("t"));
        QVERIFY(alarm.strAlarmSource.isEmpty());

        // The bare 12 still counts as a linkage, with initial values, so the positions in the list
        // match those in the JSON array.
        QCOMPARE(alarm.alarmParamLinkageList.size(), 3);
        const KVAlarmLinkage &first = alarm.alarmParamLinkageList[0];
        QCOMPARE(first.m_nLinkActionType, 4);
        QCOMPARE(first.m_strActionParam, QString("p1"));
        // The key joins domain, device, channel and stream codes with dashes. Within a linkage
        // these are read from the m_str spelling, so the extra strDomainCode must not replace "D".
        // The record notice further down reads the other spelling.
        QCOMPARE(first.m_amcFiveMetaCode.key(), QString("D-V-C-S"));
        // The list holds its linkages by value and destroys them itself. A QObject parent deletes
        // its children as well, so an element that had one would be destroyed twice.
        QVERIFY(first.parent() == nullptr);
        const KVAlarmLinkage &second = alarm.alarmParamLinkageList[1];
        QCOMPARE(second.m_nLinkActionType, 9);
        // Absent codes still leave their dashes: with a device code alone the key is "-V2--", and
        // with no code at all it is "---".
        QCOMPARE(second.m_amcFiveMetaCode.key(), QString("-V2--"));
        const KVAlarmLinkage &third = alarm.alarmParamLinkageList[2];
        QCOMPARE(third.m_nLinkActionType, 0);
        QVERIFY(third.m_strActionParam.isEmpty());
        QCOMPARE(third.m_amcFiveMetaCode.key(), QString("---"));

        // Five elements leave one entry. The two with key "k" share it and the later value wins;
        // the number value, the element with no key and the bare text add nothing.
        QCOMPARE(alarm.alarmParamExtList.size(), 1);
        QCOMPARE(alarm.alarmParamExtList.value("k"), QString("second"));
        // Values of the wrong kind are tolerated silently; an ERROR line is kept for text that
        // cannot be parsed.
        QVERIFY(errorLines().isEmpty());
    }

    void alarmDefaultsAndLists_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("linkages");
        QTest::addColumn<int>("errors");
        QTest::newRow("not JSON") << kNotJson << -1 << 0 << 1;
        // The object given for the extensions holds a well-formed key and value, but it is not
        // inside an array, so it must not be taken as a list of one.
        QTest::newRow("lists of another kind") << QByteArray(R"({"alarmParamLinkageList": {"a": 1},
            "alarmParamExtList": {"strAlarmExtKey": "k", "strAlarmExtValue": "v"}})") << -1 << 0 << 0;
        QTest::newRow("empty lists") << QByteArray(R"({"nAlarmID": 1, "alarmParamLinkageList": []})") << 1 << 0 << 0;
    }

    void alarmDefaultsAndLists()
    {
        QFETCH(QByteArray, json);
        const KVAlarmNotify alarm(json);
        QTEST(alarm.nAlarmID, "id");
        // No row sends a level or a type, so both must keep -1 in every row, including the one
        // whose alarm ID is read.
        QCOMPARE(alarm.nAlarmLevelID, -1);
        QCOMPARE(alarm.nAlarmType, -1);
        QTEST(alarm.alarmParamLinkageList.size(), "linkages");
        QVERIFY(alarm.alarmParamExtList.isEmpty());
        const QStringList lines = errorLines();
        QTEST(lines.size(), "errors");
        if (!lines.isEmpty()) {
            QVERIFY2(lines[0].contains("KVAlarmNotify.cpp,") && lines[0].contains(": Parse alarm notify({"),
                     qPrintable(lines[0]));
            QVERIFY2(!lines[0].contains("tok-secret"), qPrintable(lines[0]));
        }
    }

    // A text within the cap can hold a million array elements; the QObject lists stop early.
    void alarmListsStopAtTheirCap()
    {
        // The two arrays are built in separate buffers because one loop fills both; they are
        // joined into a single object afterwards.
        QByteArray json = "{\"nAlarmID\": 3, \"alarmParamLinkageList\": [";
        QByteArray ext = "\"alarmParamExtList\": [";
        // Five past the cap makes the cut visible in both lists while the text itself stays short
        // enough to be parsed.
        const int elements = kKVSdkListMaxElements + 5;
        for (int i = 0; i < elements; ++i) {
            json += (i ? ",{" : "{") + QByteArray("\"m_nLinkActionType\":") + QByteArray::number(i) + "}";
            // The keys differ (k0, k1, k2 and so on) because equal keys would share one map entry,
            // and the map would then never reach its cap.
            ext += (i ? "," : "") + QByteArray("{\"strAlarmExtKey\":\"k") + QByteArray::number(i) +
                   "\",\"strAlarmExtValue\":\"v\"}";
        }
        json += "], " + ext + "]}";
        const KVAlarmNotify alarm(json);
        QCOMPARE(alarm.alarmParamLinkageList.size(), kKVSdkListMaxElements);
        // Action types were numbered from 0, so the last one kept being the cap minus 1 proves
        // that the first elements stay and the tail is dropped.
        QCOMPARE(alarm.alarmParamLinkageList.last().m_nLinkActionType, kKVSdkListMaxElements - 1);
        QCOMPARE(alarm.alarmParamExtList.size(), kKVSdkListMaxElements);
        // Each of the two lists reports its own cut, hence two lines at level 2.
        QCOMPARE(logLines(2).size(), 2);
    }

    void recordNotify_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("recording");
        QTest::addColumn<int>("recordId");
        QTest::addColumn<QString>("user");
        // Here the address codes are read from the str spelling, the reverse of the alarm
        // linkages, so m_strDomainCode is the decoy.
        QTest::newRow("all keys") << QByteArray(R"({"serviceUrl": {"strDomainCode": "D", "strDeviceCode": "V",
            "strChannelCode": "C", "strStreamCode": "S", "m_strDomainCode": "wrong"},
            "nIsRecording": 1, "unRecordID": 42, "nRecordType": 2, "strUserID": "u"})")
                                  << "D-V-C-S" << 1 << 42 << "u";
        // nIsRecording has to be a number: a JSON true is of another kind and leaves 0, while the
        // record ID beside it is read as usual.
        QTest::newRow("no address, recording as boolean")
            << QByteArray(R"({"nIsRecording": true, "unRecordID": 5})") << "---" << 0 << 5 << "";
        QTest::newRow("address as text") << QByteArray(R"({"serviceUrl": "D-V-C-S", "strUserID": 9})") << "---" << 0
                                         << 0 << "";
        QTest::newRow("not JSON") << QByteArray("<record/>") << "---" << 0 << 0 << "";
    }

    void recordNotify()
    {
        QFETCH(QByteArray, json);
        const KVDeviceRecordNotify notify(json);
        QTEST(notify.serviceUrl.key(), "url");
        QTEST(notify.nIsRecording, "recording");
        QTEST(notify.unRecordID, "recordId");
        QTEST(notify.strUserID, "user");
        // The table has no column for the record type, so the expected value follows from how the
        // text begins. Only the first row opens serviceUrl with an object and sends type 2; the
        // row that gives the address as text fails the match at its quote and expects 0. Changing
        // the spacing or key order of the first row would break this.
        QCOMPARE(notify.nRecordType, json.startsWith("{\"serviceUrl\": {") ? 2 : 0);
        const QStringList lines = errorLines();
        // The one row that is not JSON is also the only one beginning with '<'.
        QCOMPARE(lines.size(), json.startsWith('<') ? 1 : 0);
        if (!lines.isEmpty())
            QVERIFY(lines[0].contains("KVRecordNotify.cpp,") && lines[0].contains(": Parse record notify(<record/>)"));
    }

    // Every reader, fed text that is not JSON: its own ERROR line with the reader's file, the
    // masked text and the parser's reason, and its initial values.
    void everyReaderLogsItsOwnLineOnTextThatIsNotJson()
    {
        // The readers have different types and different fields, so each is wrapped in a function
        // that reads the JSON and returns its fields as one string. That lets a single loop check
        // them all.
        struct Reader {
            // The source file that the log line must name.
            const char *file;
            // The wording before the parenthesis, matched to the letter. Two of the messages
            // contain a double space, which must be kept here for the match to succeed.
            const char *what;
            std::function<QString(const QByteArray &)> read; // the fields after reading, as text
        };
        // The order matters: the expected strings below are matched to these entries by index, so
        // a reader added here needs its string at the same place.
        const std::vector<Reader> readers = {
            {"KVPlayerInfo.cpp", "Parse player play response",
             [](const QByteArray &j) {
                 const KVPlayerPlayRsp r(j);
                 return QString("%1 %2 %3 %4").arg(r.nResultCode).arg(r.strResultDescribe).arg(r.m_nServiceSessionID)
                     .arg(r.m_nEncrypt);
             }},
            {"KVPlayerInfo.cpp", "Parse player stop play response",
             [](const QByteArray &j) {
                 // This type is filled through parse() on an existing object, not through its
                 // constructor, so the check also shows that a failed parse leaves the initial
                 // values alone.
                 KVStopPlayerPlayRsp r;
                 r.parse(j);
                 return QString("%1 %2 %3").arg(r.nResultCode).arg(r.strResultDescribe).arg(r.m_nServiceSessionID);
             }},
            {"KVPlayerInfo.cpp", "Parse start capture  response",
             [](const QByteArray &j) {
                 const KVStartCaptureRsp r(j);
                 return QString("%1 %2 %3 %4 %5").arg(r.nResultCode).arg(r.m_nSeqNo).arg(r.m_nNeedDispatch)
                     .arg(r.m_nMediaFlag).arg(r.m_nCaptureScmID);
             }},
            {"KVPlayerInfo.cpp", "Parse MediaInfo  response",
             [](const QByteArray &j) {
                 const KVPlayerMediaInfoRsp r(j);
                 return QString("%1 %2 %3").arg(r.m_nServiceSessionID).arg(r.m_fTotalFlow).arg(r.m_strStreamTip);
             }},
            {"KVPlayerInfo.cpp", "Parse record total size response",
             [](const QByteArray &j) {
                 const KVGetRecordTotalSizeRsp r(j);
                 return QString("%1 %2").arg(r.nResultCode).arg(r.lstRecordSize.size());
             }},
            {"KVPlayerInfo.cpp", "Parse download size notify response",
             [](const QByteArray &j) {
                 const KVDownloadSizeNotify r(j);
                 return QString("%1 %2 %3").arg(r.nResultCode).arg(r.m_nSessionID).arg(r.m_receivedByte);
             }},
            {"KVPlayerInfo.cpp", "Parse audio vad notify",
             [](const QByteArray &j) {
                 const KVAudioVadNotify r(j);
                 return QString("%1 %2").arg(r.m_nSessionId).arg(r.m_nVadActivity);
             }},
            {"KVPlayerInfo.cpp", "Parse player notify stream status response",
             [](const QByteArray &j) {
                 KVPlayerStreamNotify r;
                 r.parse(j);
                 return QString("%1 %2 %3").arg(r.m_nSessionID).arg(r.m_nAudioStat).arg(r.m_nVideoStat);
             }},
            {"KVPlayerInfo.cpp", "Parse player total time",
             [](const QByteArray &j) {
                 const KVPlayerTotalTime r(j);
                 return QString("%1 %2 %3").arg(r.m_nServiceSessionID).arg(r.m_nStartTime).arg(r.m_nEndTime);
             }},
            {"KVPlayerInfo.cpp", "Parse player play time",
             [](const QByteArray &j) {
                 const KVPlayerPlayTime r(j);
                 return QString("%1 %2 %3").arg(r.m_nServiceSessionID).arg(r.m_nPlayTime).arg(r.m_bVideoTime);
             }},
            {"KVEncryptInfo.cpp", "Parse SDK InitCm",
             [](const QByteArray &j) {
                 // The brackets make an empty user ID visible as "[]", where otherwise the string
                 // would merely end in a space.
                 const KVCmInitResponse r(j);
                 return QString("%1 %2 %3 [%4]").arg(r.nResultCode).arg(r.nMsgType).arg(r.m_nDevType).arg(r.m_strUserId);
             }},
            {"KVEncryptInfo.cpp", "Parse SDK UnInitCm",
             [](const QByteArray &j) {
                 const KVCmUnInitResponse r(j);
                 return QString("%1 %2 %3 [%4]").arg(r.nResultCode).arg(r.nMsgType).arg(r.m_nDevType).arg(r.m_strUserId);
             }},
        };
        // Empty texts show up as gaps. In "-1  0 0" the code is -1, the description between the
        // two spaces is empty, and session and encryption are 0; the trailing space in "0 0 " is
        // the empty stream tip. The start capture entry ends in 1 because its m_nCaptureScmID
        // starts at 1, not 0.
        const QStringList initial = {"-1  0 0", "-1  0", "-1 -1 -1 0 1", "0 0 ", "-1 0", "-1 0 0", "0 0",
                                     "0 0 0", "-1 0 0", "-1 0 0", "-1 0 0 []", "-1 0 0 []"};
        // The crypto answers run the base reader on any JSON: no message type reads as -1.
        QStringList afterArray = initial;
        // Entries 10 and 11 are the two crypto answers. Their message type starts at 0 and stays
        // there when parsing fails, but turns to -1 once any JSON has been parsed without that
        // key.
        afterArray[10] = afterArray[11] = "-1 -1 0 []";
        // Stops the test before the loop could index past the end of the expected strings.
        QCOMPARE(int(readers.size()), initial.size());
        for (size_t i = 0; i < readers.size(); ++i) {
            // init ran once for the whole slot, so without this the lines of earlier readers would
            // add up and the count of 1 would fail at the second reader.
            kvfake::Reset();
            QCOMPARE(readers[i].read(kNotJson), initial[int(i)]);
            const QStringList lines = errorLines();
            QCOMPARE(lines.size(), 1);
            const QString head = QString(", %1,").arg(readers[i].file);
            // The opening brace is part of the match: it shows that the refused text follows the
            // parenthesis directly and that masking left its beginning in place.
            const QString what = QString(": %1({").arg(readers[i].what);
            QVERIFY2(lines[0].startsWith(head) && lines[0].contains(what) && lines[0].contains(") error:") &&
                         !lines[0].contains("tok-secret"),
                     qPrintable(lines[0]));
            // An array at the top level is JSON: nothing logged, nothing read.
            kvfake::Reset();
            // The element carries 5 under several result and sequence keys, so a reader that
            // looked inside the array would show a 5 in its string.
            QCOMPARE(readers[i].read(R"([{"m_nCode": 5, "m_nSeqNo": 5, "nResultCode": 5}])"), afterArray[int(i)]);
            QVERIFY(errorLines().isEmpty());
        }
    }

    void playAnswers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("session");
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("encrypted play") << QByteArray(R"({"m_nCode": 0, "m_strResult": "ok",
            "m_nServiceSessionID": 17, "m_nEncrypt": 1})") << 0 << "ok" << 17 << true;
        // Only the number 1 means encrypted. Any non-zero value counting as true would fail this
        // row.
        QTest::newRow("encrypt 2 is false") << QByteArray(R"({"m_nEncrypt": 2})") << -1 << "" << 0 << false;
        QTest::newRow("encrypt as text or boolean")
            << QByteArray(R"({"m_nEncrypt": "1", "m_nServiceSessionID": true})") << -1 << "" << 0 << false;
        // The play answers take their code from m_nCode alone. The nResultCode of 0 beside it is
        // ignored, so the code stays -1 and the answer does not pass for a success.
        QTest::newRow("code as text, result as number")
            << QByteArray(R"({"m_nCode": "0", "m_strResult": 3, "nResultCode": 0})") << -1 << "" << 0 << false;
    }

    void playAnswers()
    {
        QFETCH(QByteArray, json);
        const KVPlayerPlayRsp play(json);
        QTEST(play.nResultCode, "code");
        QTEST(play.strResultDescribe, "text");
        QTEST(play.m_nServiceSessionID, "session");
        QTEST(play.m_nEncrypt, "encrypt");
        // The base's other fields stay untouched.
        QCOMPARE(play.nMsgType, 0);
        QCOMPARE(play.nSession, -1);

        // The stop answer reads the same keys as the play answer apart from the encryption flag,
        // so the same rows serve for both.
        KVStopPlayerPlayRsp stop;
        stop.parse(json);
        QTEST(stop.nResultCode, "code");
        QTEST(stop.strResultDescribe, "text");
        QTEST(stop.m_nServiceSessionID, "session");
        QVERIFY(errorLines().isEmpty());
    }

    void startCapture()
    {
        // The start capture answer has its own key names, m_nResultCode and m_strResultDsc. The
        // nResultCode of 9 and the m_nMsgType of 1 are decoys that must not reach the result code
        // or the message type.
        const KVStartCaptureRsp capture(R"({"m_nResultCode": 0, "m_strResultDsc": "started", "m_nSeqNo": 31,
            "m_nNeedDispatch": 0, "m_nMediaFlag": 7, "nResultCode": 9, "m_nMsgType": 1})");
        QCOMPARE(capture.nResultCode, 0);
        QCOMPARE(capture.strResultDescribe, QString("started"));
        QCOMPARE(capture.m_nSeqNo, 31);
        QCOMPARE(capture.m_nNeedDispatch, 0);
        QCOMPARE(capture.m_nMediaFlag, 7);
        // The JSON has no such key, so this is the initial value 1.
        QCOMPARE(capture.m_nCaptureScmID, 1);
        QCOMPARE(capture.nMsgType, 0);
    }

    // QObject forbids copying, so a record derived from it has to copy its fields in code of its
    // own. Checking each field after both a copy and an assignment catches one that was left out
    // of either.
    void mediaInfoCopiesAllThirteenFields()
    {
        // Declared before info so that it is destroyed after it. In the reverse order the parent
        // would go first and delete info as its child, although info lives on the stack.
        QObject parent;
        const KVPlayerMediaInfoRsp info(R"({"m_nServiceSessionID": 4, "m_nBitRate": 2048, "m_nFrameRate": 25,
            "m_nLostPacketNum": 3, "m_fLostPacketRate": 0.125, "m_nVideoWidth": 1920, "m_nVideoHeight": 1080,
            "m_strVideoType": "H264", "m_strAudioType": "AAC", "m_nASample": 48000, "m_nChannels": 2,
            "m_fTotalFlow": 1.5e6, "m_strStreamTip": "tip"})",
                                        &parent);
        KVPlayerMediaInfoRsp copy(info);
        // The source has a parent but its copy must not inherit it: copy is a local too, and
        // belongs to its own scope.
        QVERIFY(copy.parent() == nullptr);
        // Starts with a bit rate of its own, so the assignment has to overwrite a value already
        // read and not just fill an empty record. The frame rate sent as text stays 0.
        KVPlayerMediaInfoRsp assigned(R"({"m_nBitRate": 1, "m_nFrameRate": "30"})");
        QCOMPARE(assigned.m_nFrameRate, 0);
        assigned = copy;
        for (const KVPlayerMediaInfoRsp *r : {&copy, &assigned}) {
            QCOMPARE(r->m_nServiceSessionID, 4);
            QCOMPARE(r->m_nBitRate, 2048);
            QCOMPARE(r->m_nFrameRate, 25);
            QCOMPARE(r->m_nLostPacketNum, 3);
            // Both 0.125 and 1.5e6 can be held exactly in a float, so narrowing the JSON double
            // loses nothing.
            QCOMPARE(r->m_fLostPacketRate, 0.125f);
            QCOMPARE(r->m_nVideoWidth, 1920);
            QCOMPARE(r->m_nVideoHeight, 1080);
            QCOMPARE(r->m_strVideoType, QString("H264"));
            QCOMPARE(r->m_strAudioType, QString("AAC"));
            QCOMPARE(r->m_nASample, 48000);
            QCOMPARE(r->m_nChannels, 2);
            QCOMPARE(r->m_fTotalFlow, 1.5e6f);
            QCOMPARE(r->m_strStreamTip, QString("tip"));
        }
    }

    void recordSizes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("items");
        // The second item sends its ID as text and its size as a fraction, the third is no object
        // at all. Each still takes its place in the list with 0 for what could not be read, giving
        // "/0/0" twice.
        QTest::newRow("three items in order") << QByteArray(R"({"nResultCode": 0, "strResultDescribe": "ok",
            "lstRecordSize": [{"strDomainCode": "D", "unRecordID": 1, "unDataSize": 100},
                              {"unRecordID": "2", "unDataSize": 200.5},
                              7]})") << 0 << "D/1/100 /0/0 /0/0";
        QTest::newRow("empty list") << QByteArray(R"({"nResultCode": 5, "lstRecordSize": []})") << 5 << "";
        // The wire's sizes are unsigned 32-bit: 3 GiB and 4 GiB - 1 read whole; past it, or
        // below 0, is no such size.
        QTest::newRow("sizes from 2 GiB up") << QByteArray(R"({"nResultCode": 0, "lstRecordSize": [
            {"strDomainCode": "D", "unRecordID": 1, "unDataSize": 3221225472},
            {"strDomainCode": "D", "unRecordID": 2, "unDataSize": 4294967295},
            {"strDomainCode": "D", "unRecordID": 3, "unDataSize": 4294967296},
            {"strDomainCode": "D", "unRecordID": 4, "unDataSize": -1}]})")
                                             << 0 << "D/1/3221225472 D/2/4294967295 D/3/0 D/4/0";
        QTest::newRow("list of another kind") << QByteArray(R"({"lstRecordSize": {"unRecordID": 1}})") << -1 << "";
        // This reader knows the result only as nResultCode, so m_nResultCode leaves -1. The empty
        // object in the list still counts as one item.
        QTest::newRow("common keys of the other spelling")
            << QByteArray(R"({"m_nResultCode": 0, "lstRecordSize": [{}]})") << -1 << "/0/0";
    }

    void recordSizes()
    {
        QFETCH(QByteArray, json);
        const KVGetRecordTotalSizeRsp sizes(json);
        QTEST(sizes.nResultCode, "code");
        // Items are written as domain/ID/size and joined with spaces, so one comparison covers
        // their number, order and content. The size must be held wider than a signed 32-bit
        // integer, or 3221225472 would print as -1073741824.
        QStringList items;
        for (const KVRecordSizeItem &item : sizes.lstRecordSize)
            items << QString("%1/%2/%3").arg(item.strDomainCode).arg(item.unRecordID).arg(item.unDataSize);
        QTEST(items.join(' '), "items");
    }

    // The session each notice names decides which picture it concerns: -1 is the own capture.
    void sessionNotices_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("vad");
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("download");
        QTest::addColumn<QString>("times");
        // The voice notice spells its key m_nSessionId, the stream and download notices
        // m_nSessionID. The -1 is therefore seen by the voice reader alone.
        QTest::newRow("own capture speaks") << QByteArray(R"({"m_nSessionId": -1, "m_nVadActivity": 1})") << "-1 1"
                                            << "0 0 0" << "0 0" << "-1 0 0 -1 0 0";
        QTest::newRow("a play with audio only")
            << QByteArray(R"({"m_nSessionID": 12, "m_nAudioStat": 1, "m_nVideoStat": 0, "m_receivedByte": 4096})")
            << "0 0" << "12 1 0" << "12 4096" << "-1 0 0 -1 0 0";
        QTest::newRow("a download's bytes past 2 GiB")
            << QByteArray(R"({"m_nSessionID": 12, "m_receivedByte": 4294967295})") << "0 0" << "12 0 0"
            << "12 4294967295" << "-1 0 0 -1 0 0";
        QTest::newRow("recorded play times") << QByteArray(R"({"m_nServiceSessionID": 8, "m_nStartTime": 100,
            "m_nEndTime": 160, "m_nPlayTime": 130, "m_bVideoTime": true})") << "0 0" << "0 0 0" << "0 0"
                                             << "8 100 160 8 130 1";
        // The video flag must be a JSON boolean, so the number 1 leaves it false. The encryption
        // flag of the play answer is the opposite case: there the number counts and a boolean does
        // not.
        QTest::newRow("video time as number") << QByteArray(R"({"m_nServiceSessionID": 8, "m_bVideoTime": 1})")
                                              << "0 0" << "0 0 0" << "0 0" << "8 0 0 8 0 0";
        // With both spellings in one text, the voice reader takes 4 and the other two take 3, so
        // the keys are told apart by case.
        QTest::newRow("session id spellings differ")
            << QByteArray(R"({"m_nSessionID": 3, "m_nSessionId": 4})") << "4 0" << "3 0 0" << "3 0" << "-1 0 0 -1 0 0";
    }

    void sessionNotices()
    {
        QFETCH(QByteArray, json);
        const KVAudioVadNotify vad(json);
        QTEST(QString("%1 %2").arg(vad.m_nSessionId).arg(vad.m_nVadActivity), "vad");
        KVPlayerStreamNotify stream;
        stream.parse(json);
        QTEST(QString("%1 %2 %3").arg(stream.m_nSessionID).arg(stream.m_nAudioStat).arg(stream.m_nVideoStat), "stream");
        const KVDownloadSizeNotify download(json);
        QTEST(QString("%1 %2").arg(download.m_nSessionID).arg(download.m_receivedByte), "download");
        const KVPlayerTotalTime total(json);
        const KVPlayerPlayTime position(json);
        QTEST(QString("%1 %2 %3 %4 %5 %6")
                  .arg(total.m_nServiceSessionID)
                  .arg(total.m_nStartTime)
                  .arg(total.m_nEndTime)
                  .arg(position.m_nServiceSessionID)
                  .arg(position.m_nPlayTime)
                  .arg(position.m_bVideoTime),
              "times");
        QVERIFY(errorLines().isEmpty());
    }

    // The user ID may come as a number or as text and is held as text. The two answers also accept
    // either spelling of the result and its description, unlike the readers tested above. A
    // message type that is not sent reads as -1.
    void cryptoModuleAnswers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("msgType");
        QTest::addColumn<int>("devType");
        QTest::addColumn<QString>("userId");
        QTest::newRow("user id as number") << QByteArray(R"({"nResultCode": 0, "nMsgType": 45427,
            "m_nDevType": 2, "m_strUserId": 1024})") << 0 << "" << 45427 << 2 << "1024";
        // A numeric 0 means no user, so the ID stays empty and does not become the text "0".
        QTest::newRow("user id 0 leaves it empty") << QByteArray(R"({"nResultCode": 0, "m_strUserId": 0})") << 0 << ""
                                                   << -1 << 0 << "";
        QTest::newRow("user id as boolean") << QByteArray(R"({"m_strUserId": true})") << -1 << "" << -1 << 0 << "";
        // An ID sent as text is taken as it stands; going through a number would lose the leading
        // zeros of "0042". The device type gets no such leniency and stays 0 when sent as text.
        QTest::newRow("user id as text") << QByteArray(R"({"m_strUserId": "0042", "m_nDevType": "2"})") << -1 << ""
                                         << -1 << 0 << "0042";
        // The fraction is cut toward zero: -7.9 gives "-7", where rounding down would give "-8".
        QTest::newRow("fractional and negative ids") << QByteArray(R"({"m_strUserId": -7.9})") << -1 << "" << -1 << 0
                                                     << "-7";
        // Converting a double outside the range of the integer type is undefined in C++, so such a
        // number has to be rejected before the conversion.
        QTest::newRow("id beyond 64 bits kept out") << QByteArray(R"({"m_strUserId": 1e300})") << -1 << "" << -1 << 0
                                                    << "";
        QTest::newRow("other spelling of the result")
            << QByteArray(R"({"m_nResultCode": 3, "m_strResultDescribe": "busy"})") << 3 << "busy" << -1 << 0 << "";
        QTest::newRow("first spelling wins") << QByteArray(R"({"nResultCode": 1, "m_nResultCode": 3,
            "strResultDescribe": "a", "m_strResultDescribe": "b"})") << 1 << "a" << -1 << 0 << "";
    }

    void cryptoModuleAnswers()
    {
        QFETCH(QByteArray, json);
        const KVCmInitResponse init(json);
        const KVCmUnInitResponse uninit(json);
        // The two answers are different types with the same fields. Copying those into tuples of
        // one type lets a single loop hold both to the same row.
        for (const auto &answer : {std::make_tuple(init.nResultCode, init.strResultDescribe, init.nMsgType,
                                                   init.m_nDevType, init.m_strUserId),
                                   std::make_tuple(uninit.nResultCode, uninit.strResultDescribe, uninit.nMsgType,
                                                   uninit.m_nDevType, uninit.m_strUserId)}) {
            QTEST(std::get<0>(answer), "code");
            QTEST(std::get<1>(answer), "text");
            QTEST(std::get<2>(answer), "msgType");
            QTEST(std::get<3>(answer), "devType");
            QTEST(std::get<4>(answer), "userId");
        }
        QVERIFY(errorLines().isEmpty());
    }

    // A text beyond the cap is not parsed: one ERROR line whose text part is the masked head only.
    void textBeyondTheCapIsRefused()
    {
        // The text is well-formed and its status is 1, so a status still at -2 shows that it was
        // refused for its length alone. The token comes before the padding, which puts it in the
        // head that gets logged and makes the masking check meaningful.
        QByteArray json = "{\"m_nConnectStatus\": 1, \"strToken\": \"tok-secret\", \"pad\": \"";
        // The padding alone fills the cap, so the keys around it push the text past the limit
        // whatever the cap is.
        json += QByteArray(kKVSdkTextMaxBytes, 'x') + "\"}";
        const KVConnectStatusNotify notify(json);
        QCOMPARE(notify.m_nConnectStatus, -2);
        const QStringList lines = errorLines();
        QCOMPARE(lines.size(), 1);
        // On failure only the first 300 characters are printed, to keep a long line out of the
        // test output.
        QVERIFY2(lines[0].contains("too long") && !lines[0].contains("tok-secret"), qPrintable(lines[0].left(300)));
    }

    // A meeting's recording list (423): the list only inside "recordUrlInfo", every recording
    // and span from its own initial values, span texts as sent, the result -1 when missing.
    void meetingRecordList_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("read"); // result|text|id:address:offset:[start~end ...] ...
        QTest::addColumn<int>("errors");
        // The second span has an escaped letter, which must arrive decoded, and a number as its
        // end, which leaves the end empty. The second recording has no ID and an offset sent as
        // text, so both are 0, not the 7 and 12 of the recording before it.
        QTest::newRow("two recordings")
            << QByteArray("{\"nResultCode\": 0, \"strResultDescribe\": \"ok\", \"recordUrlInfo\": "
                          "{\"playbackUrlInfoList\": ["
                          "{\"nRecordID\": 7, \"strPlaybackUrl\": \"rtsp://r/7\", \"nBeginOffset\": 12, "
                          "\"playbackTimeInfo\": ["
                          "{\"strStartTime\": \"2026-12-01 09:00:00\", \"strEndTime\": \"2026-12-01 10:00:00\"}, "
                          "{\"strStartTime\": \"x\\u00e9\", \"strEndTime\": 5}]}, "
                          "{\"strPlaybackUrl\": \"rtsp://r/none\", \"nBeginOffset\": \"3\"}]}}")
            << "0|ok|7:rtsp://r/7:12:[2026-12-01 09:00:00~2026-12-01 10:00:00 x\u00e9~] 0:rtsp://r/none:0:[]" << 0;
        // The result is read as 0, but a list outside "recordUrlInfo" is passed over without a log
        // line.
        QTest::newRow("list at the top level")
            << QByteArray("{\"nResultCode\": 0, \"playbackUrlInfoList\": "
                          "[{\"nRecordID\": 7, \"playbackTimeInfo\": [{}]}]}")
            << "0||" << 0;
        // The bare 3 still yields a recording with initial values, and the bare 7 a span with two
        // empty texts, shown as "~". An object in place of the span list yields no spans at all.
        QTest::newRow("no result, odd elements")
            << QByteArray("{\"recordUrlInfo\": {\"playbackUrlInfoList\": [3, "
                          "{\"nRecordID\": 4, \"playbackTimeInfo\": {\"strStartTime\": \"a\"}}, "
                          "{\"playbackTimeInfo\": [7]}]}}")
            << "-1||0::0:[] 4::0:[] 0::0:[~]" << 0;
        // The token stands under another key name here than in kNotJson, so masking is checked for
        // this spelling as well.
        QTest::newRow("not JSON") << QByteArray("{\"nResultCode\": 0, \"tokenId\": \"tok-secret\"") << "-1||" << 1;
    }

    void meetingRecordList()
    {
        QFETCH(QByteArray, json);
        const KVMeetingRecordRsp reply(json);
        QStringList entries;
        for (const PlaybackMeetingUrlInfo &entry : reply.playbackUrlInfoList) {
            // Declared inside the loop so that each recording lists only its own spans.
            QStringList spans;
            for (const PlaybackTimeInfo &span : entry.playbackTimeInfo)
                spans << span.strStartTime + "~" + span.strEndTime;
            entries << QString("%1:%2:%3:[%4]").arg(entry.nRecordID).arg(entry.strPlaybackUrl).arg(entry.nBeginOffset)
                           .arg(spans.join(' '));
        }
        QTEST(QString("%1|%2|%3").arg(reply.nResultCode).arg(reply.strResultDescribe).arg(entries.join(' ')), "read");
        const QStringList lines = errorLines();
        QTEST(lines.size(), "errors");
        if (!lines.isEmpty())
            QVERIFY2(lines[0].startsWith(", KVUserInterface.cpp,") &&
                         lines[0].contains(": Parse force KVMeetingRecordRsp get response({") &&
                         lines[0].contains(") error:") && !lines[0].contains("tok-secret"),
                     qPrintable(lines[0]));
    }

    // The recordings stop at the list cap and the spans of the whole reply at their own; a copy
    // carries the spans.
    void meetingRecordListStopsAtItsCaps()
    {
        const int recordings = kKVSdkListMaxElements + 6;
        // Twenty spans for each recording must add up to more than the span cap before the last
        // recording kept is reached; otherwise the checks on the total and on that last recording
        // would fail.
        const int spansEach = 20;
        QByteArray spans = "[";
        for (int i = 0; i < spansEach; ++i)
            spans += (i ? "," : "") + QByteArray("{\"strStartTime\":\"s\"}");
        spans += "]";
        QByteArray json = "{\"nResultCode\":0,\"recordUrlInfo\":{\"playbackUrlInfoList\":[";
        for (int i = 0; i < recordings; ++i)
            json += (i ? "," : "") + QByteArray("{\"nRecordID\":") + QByteArray::number(i) +
                    ",\"playbackTimeInfo\":" + spans + "}";
        json += "]}}";
        const KVMeetingRecordRsp reply(json);
        QCOMPARE(reply.playbackUrlInfoList.size(), kKVSdkListMaxElements);
        int total = 0;
        for (const PlaybackMeetingUrlInfo &entry : reply.playbackUrlInfoList)
            total += entry.playbackTimeInfo.size();
        // The span cap is one budget for the whole reply, used up in order: the first recording
        // gets all twenty.
        QCOMPARE(total, kKVMeetingRecordMaxSpans);
        QCOMPARE(reply.playbackUrlInfoList.first().playbackTimeInfo.size(), spansEach);
        // Once the budget is spent, recordings are still kept but without spans, so an empty span
        // list in a very long reply does not mean that none were sent.
        QVERIFY(reply.playbackUrlInfoList.last().playbackTimeInfo.isEmpty());
        // Both caps were reached, yet the reply logs a single line, unlike the alarm, which logs
        // one for each list.
        QCOMPARE(logLines(2).size(), 1);
        const PlaybackMeetingUrlInfo copy(reply.playbackUrlInfoList.first());
        QCOMPARE(copy.playbackTimeInfo.size(), spansEach);
        QCOMPARE(copy.playbackTimeInfo.last().strStartTime, QString("s"));
    }
};

// Supplies main() and runs the slots. The generated moc code is included after it because the
// Q_OBJECT class is defined in this source file and that code needs to see the definition.
QTEST_MAIN(TstKVSdkRecords)
#include "tst_kvsdkrecords.moc"
