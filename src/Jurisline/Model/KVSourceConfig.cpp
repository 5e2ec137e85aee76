/*
 * Keeps four groups of media settings in memory and carries them between the shared database and
 * the player SDK. Each instance() call goes through loadOnce(), so an object first asked for too
 * early answers with its defaults and still loads on a later call. Loading resets the fields and
 * then lets Rows overwrite them by column position, which ties the indices in each load() to the
 * value order in the matching save(). The video object also passes its source and capture switches
 * on to the SDK, while the crypto object is driven by SDK replies that decide when its settings
 * are stored. The last functions supply camera capture parameters and use none of this stored
 * state.
 */
#include "Jurisline/Model/KVSourceConfig.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDeviceInfo.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/SDK/KVEncryptInfo.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <initializer_list>
#include <memory>

namespace {

// The SDK's crypto-module replies and the one start code that is neither success nor failure.
const int kCmInitInProgress = 0x6A266106;

// A camera list above this is not read.
const size_t kMaxCameraListBytes = 1 << 20;

// The stored rows are read on the GUI thread once the shared file is open.
bool canLoad()
{
    // The application object is null before it is created and after it is destroyed, so it is
    // tested before thread() is called on it. A false result only postpones loading, because
    // loadOnce() leaves m_bLoaded unset and tries again at the next instance() call.
    const QCoreApplication *app = QCoreApplication::instance();
    return KVLocalDatabase::isCommonOpen() && app && QThread::currentThread() == app->thread();
}

// A text bound as a text: a null one would be stored as NULL.
QVariant text(const QString &s) { return s.isNull() ? QVariant(QString::fromLatin1("", 0)) : QVariant(s); }

// Switches are bound as the integers 1 and 0, which the bool overload of Rows::take() turns back
// into true and false.
QVariant flag(bool on) { return on ? 1 : 0; }

// Reads every row of a table in order; the columns by position, only those the row has.
class Rows {
public:
    // The table name is joined into the SQL text because a name cannot be bound as a value; the
    // callers here pass fixed literals.
    explicit Rows(const QString &table)
    {
        // When the query fails, m_ok stays false and m_columns stays 0. next() then returns false
        // without touching m_query, the callers' loops never run, and the defaults set beforehand
        // remain.
        m_ok = KVLocalDatabase::queryCommon(QStringLiteral("Select * from ") + table, m_query);
        if (m_ok)
            m_columns = m_query->record().count();
    }
    bool next() { return m_ok && m_query->next(); }
    bool has(int column) const { return column < m_columns; }
    void take(int column, int &out) const
    {
        // A column the table does not have leaves out as it was, so a narrower table keeps the
        // default for that setting. A NULL cell in an existing column does overwrite it, reading
        // as 0 here and as an empty string in the text overload.
        if (has(column))
            out = m_query->value(column).toInt();
    }
    void take(int column, QString &out) const
    {
        if (has(column))
            out = m_query->value(column).toString();
    }
    // An integer that is not 0.
    void take(int column, bool &out) const
    {
        if (has(column))
            out = m_query->value(column).toLongLong() != 0;
    }
    // For a missing column the invalid QVariant reads as an empty string or 0, so a caller that
    // needs to keep its default has to test has() first.
    QVariant value(int column) const { return has(column) ? m_query->value(column) : QVariant(); }

private:
    std::unique_ptr<QSqlQuery> m_query;
    bool m_ok = false;
    int m_columns = 0;
};

// The numeric ids of the SDK's camera list in its order; none when it cannot be read. The text
// is UTF-8: a camera's name outside Latin-1 must not break it.
QList<int> listedCameraIds()
{
    const std::string text = CKvPlayerSdk::instance()->GetCameraList();
    QList<int> ids;
    // The size is checked before the cast to int below, which keeps the cast in range.
    if (text.empty() || text.size() > kMaxCameraListBytes)
        return ids;
    // Text that is not valid JSON needs no branch of its own: it gives an empty document, then an
    // empty object, an undefined value and finally an empty array, so the loop does not run.
    const QJsonValue list = QJsonDocument::fromJson(QByteArray(text.data(), int(text.size())))
                                .object()
                                .value(QLatin1String("deviceList"));
    for (const QJsonValue &entry : list.toArray()) {
        const QJsonValue id = entry.toObject().value(QLatin1String("nID"));
        // An entry that is not an object, or whose nID is missing or a string, is skipped rather
        // than counted as camera 0.
        if (id.isDouble())
            ids << id.toInt();
    }
    return ids;
}

QString channelConfigKey(const KVDeviceChannelInfo &channel)
{
    // The three codes go through one arg() call, which fills all places in a single pass. With
    // chained calls, a code that itself contained "%2" would be replaced by the next argument.
    // Codes "d", "7" and "1" give "d-7-1".
    return QStringLiteral("%1-%2-%3").arg(channel.strDomainCode, channel.strDeviceCode, channel.strChannelCode);
}

} // namespace

// ---- KVVideoSourceInfo ----

KVVideoSourceInfo::KVVideoSourceInfo() { setDefaults(); }

// The object is a function-local static, built at the first call and owned by the function, so
// callers must not delete it. After a successful load, loadOnce() costs only a test of m_bLoaded.
KVVideoSourceInfo *KVVideoSourceInfo::instance()
{
    static KVVideoSourceInfo info;
    info.loadOnce();
    return &info;
}

// Runs in the constructor and again at the start of each load(), so a reload does not mix old
// memory values with the stored row. The session source flag is not a stored field and keeps its
// value here.
void KVVideoSourceInfo::setDefaults()
{
    m_nVideoSourceType = 0;
    m_strVideoSourceValue.clear();
    m_nCaptureLevel = 1;
    m_bVideoSourceQos = true;
    m_nBitrateLevel = 1;
    m_nBitrate = 1024;
    m_nVideoOrientation = 529;
    m_nDualStream = 1;
    m_nMultiScreen = 0;
    m_nAutoAcceptMeeting = 0;
    m_bWaterMask = false;
    m_bPlayTranscoding = false;
    m_bHideMeetingControl = false;
    m_bAutoMeetingCheck = false;
    m_bAudioPreview = false;
    m_strCourt.clear();
    m_strCourtRoom.clear();
}

void KVVideoSourceInfo::loadOnce()
{
    if (m_bLoaded || !canLoad())
        return;
    // Set before load() runs, so an instance() call reached from inside load() returns at once
    // instead of loading a second time.
    m_bLoaded = true;
    load();
}

// Skips both tests of loadOnce() and marks the object as loaded, so the next instance() call does
// not read the table again.
void KVVideoSourceInfo::reloadForTest()
{
    m_bLoaded = true;
    load();
}

// Fills the fields from the table and then brings the SDK in line with them. The QoS column is cut
// to its low byte: a stored 256 reads as off, 257 as on.
void KVVideoSourceInfo::load()
{
    setDefaults();
    Rows rows(QStringLiteral("T_VIDEO_SOURCE_CONFIG"));
    while (rows.next()) {
        rows.take(0, m_nVideoSourceType);
        rows.take(1, m_strVideoSourceValue);
        rows.take(2, m_nCaptureLevel);
        // Through its low byte, as the switch was once stored in a byte.
        if (rows.has(3))
            m_bVideoSourceQos = (rows.value(3).toLongLong() & 0xFF) != 0;
        rows.take(4, m_nBitrateLevel);
        rows.take(5, m_nBitrate);
        rows.take(6, m_nVideoOrientation);
        rows.take(7, m_nDualStream);
        rows.take(8, m_nMultiScreen);
        rows.take(9, m_nAutoAcceptMeeting);
        rows.take(10, m_bWaterMask);
        rows.take(11, m_bPlayTranscoding);
        rows.take(12, m_bHideMeetingControl);
        rows.take(13, m_bAutoMeetingCheck);
        rows.take(14, m_bAudioPreview);
        rows.take(15, m_strCourt);
        rows.take(16, m_strCourtRoom);
    }
    // Has to follow the loop, because it sends the loaded source and QoS switch to the SDK and may
    // replace the camera id just read. It also runs for an empty table, where it works on the
    // defaults.
    refreshCameraList();
}

// Any replacement of the camera id changes memory only and reaches the table at the next save().
// With cameras 1 and 2 listed, a stored "3" becomes "1"; an empty value becomes "0" when camera 0
// is listed, and "5" when the list starts with 5 and has no 0.
void KVVideoSourceInfo::refreshCameraList()
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    const int session = currentPlaySession();
    // The IP camera is switched off first for any source type, so a change away from type 2 leaves
    // none in use; the next step switches it on again when type 2 is still chosen.
    sdk->SetUserUseIPC(session, "", 0);
    if (m_nVideoSourceType == 2)
        sdk->SetUserUseIPC(session, m_strVideoSourceValue.toUtf8().constData(), 1);
    if (m_nVideoSourceType == 0) {
        // An empty or non-numeric value counts as camera 0, and is written as "0": a meeting's
        // capture refuses an empty camera, so a fresh install would never capture.
        bool numeric = false;
        const int wanted = m_strVideoSourceValue.toInt(&numeric);
        const QList<int> ids = listedCameraIds();
        if (!ids.isEmpty() && !ids.contains(numeric ? wanted : 0))
            m_strVideoSourceValue = QString::number(ids.first());
        else if (!ids.isEmpty() && !numeric)
            m_strVideoSourceValue = QStringLiteral("0");
    }
    sdk->SetCaptureProperty(1, m_bVideoSourceQos ? 1 : 0, 0, 1);
}

// Asks the SDK for its camera list on each call for a local camera, so the answer follows cameras
// being plugged in or removed. A value that is empty or not a number converts to 0 and therefore
// matches camera 0.
bool KVVideoSourceInfo::hasVideoSource() const
{
    switch (m_nVideoSourceType) {
    case 0:
        return listedCameraIds().contains(m_strVideoSourceValue.toInt());
    case 1:
        return true;
    case 2:
        return !m_strVideoSourceValue.isEmpty();
    default:
        return false;
    }
}

// Binds seventeen values in the order in which load() reads columns 0 to 16. The literal 0 after
// them fills a last column that load() does not read. A column added in one place needs the same
// position in the other.
int KVVideoSourceInfo::save()
{
    KVLocalDatabase::execCommonInTransaction(
        {{QStringLiteral("Delete from T_VIDEO_SOURCE_CONFIG;"), {}},
         {QStringLiteral("insert into T_VIDEO_SOURCE_CONFIG values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,0);"),
          {m_nVideoSourceType, text(m_strVideoSourceValue), m_nCaptureLevel, flag(m_bVideoSourceQos), m_nBitrateLevel,
           m_nBitrate, m_nVideoOrientation, m_nDualStream, m_nMultiScreen, m_nAutoAcceptMeeting, flag(m_bWaterMask),
           flag(m_bPlayTranscoding), flag(m_bHideMeetingControl), flag(m_bAutoMeetingCheck), flag(m_bAudioPreview),
           text(m_strCourt), text(m_strCourtRoom)}}});
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    const int session = currentPlaySession();
    // An IP camera is switched on only with a reference to go with it; an empty one is handled
    // like any other source, and no IP camera is used.
    if (m_nVideoSourceType == 2 && !m_strVideoSourceValue.isEmpty())
        sdk->SetUserUseIPC(session, m_strVideoSourceValue.toUtf8().constData(), 1);
    else
        sdk->SetUserUseIPC(session, "", 0);
    sdk->SetCaptureProperty(1, m_bVideoSourceQos ? 1 : 0, 0, 1);
    // refreshCameraList() sends property 1 but not this one, so a changed orientation reaches the
    // SDK through save().
    sdk->SetCaptureProperty(7, m_nVideoOrientation, 0, 1);
    return 0;
}

// ---- KVAudioSourceInfo ----

KVAudioSourceInfo::KVAudioSourceInfo()
{
    // The key list must be complete before the first load(), which accepts a stored shortcut only
    // if it is in it. It holds 36 entries: "Ctrl+0" at index 0, "Ctrl+A" at 10 and "Ctrl+Z" at 35.
    for (char c = '0'; c <= '9'; ++c)
        m_pttShortcutKeys << QStringLiteral("Ctrl+") + QLatin1Char(c);
    for (char c = 'A'; c <= 'Z'; ++c)
        m_pttShortcutKeys << QStringLiteral("Ctrl+") + QLatin1Char(c);
    setDefaults();
}

KVAudioSourceInfo *KVAudioSourceInfo::instance()
{
    static KVAudioSourceInfo info;
    info.loadOnce();
    return &info;
}

void KVAudioSourceInfo::setDefaults()
{
    m_nMicID = 0;
    m_strAudioSourceValue.clear();
    m_nUsePttShortcut = 0;
    m_strPttShortcutKey.clear();
    m_nAudioEncoder = 2;
    m_bEnableAGC = true;
    m_bEnableNS = true;
    m_nAudioDeviceIndex = 0;
}

void KVAudioSourceInfo::loadOnce()
{
    if (m_bLoaded || !canLoad())
        return;
    m_bLoaded = true;
    load();
}

void KVAudioSourceInfo::reloadForTest()
{
    m_bLoaded = true;
    load();
}

// Reads the row first and then looks for the microphone, since the search needs the stored name.
// The id starts from 0 in setDefaults() and is worked out anew each time.
void KVAudioSourceInfo::load()
{
    setDefaults();
    Rows rows(QStringLiteral("T_AUDIO_SOURCE_CONFIG"));
    while (rows.next()) {
        rows.take(0, m_strAudioSourceValue);
        rows.take(1, m_nUsePttShortcut);
        // Only a key of the list, exactly as written there.
        const QString key = rows.value(2).toString();
        // The comparison is case-sensitive, so "ctrl+a" is not accepted. A refused key, or a
        // missing column, leaves the shortcut as it was, which is empty after setDefaults() for a
        // single row.
        if (m_pttShortcutKeys.contains(key))
            m_strPttShortcutKey = key;
        rows.take(3, m_nAudioEncoder);
        rows.take(4, m_bEnableAGC);
        rows.take(5, m_bEnableNS);
        rows.take(6, m_nAudioDeviceIndex);
    }

    // The stored microphone by name (the last of that name), else the first listed.
    QList<KVCaptureDevice> mics;
    KVCaptureDevice::parseDeviceList(mics);
    bool found = false;
    for (const KVCaptureDevice &mic : qAsConst(mics)) {
        if (mic.strName == m_strAudioSourceValue) {
            m_nMicID = mic.nID;
            found = true;
        }
    }
    // With no microphone listed, the stored name stays and the id remains 0, so a save() made
    // meanwhile does not lose the user's choice. A replacement name taken from the list is in
    // memory only until save().
    if (!found && !mics.isEmpty()) {
        m_nMicID = mics.first().nID;
        m_strAudioSourceValue = mics.first().strName;
    }
}

// The microphone id is left out on purpose of the seven values: load() finds it again from the
// name in column 0.
int KVAudioSourceInfo::save()
{
    KVLocalDatabase::execCommonInTransaction(
        {{QStringLiteral("Delete from T_AUDIO_SOURCE_CONFIG;"), {}},
         {QStringLiteral("Insert into T_AUDIO_SOURCE_CONFIG values(?,?,?,?,?,?,?);"),
          {text(m_strAudioSourceValue), m_nUsePttShortcut, text(m_strPttShortcutKey), m_nAudioEncoder,
           flag(m_bEnableAGC), flag(m_bEnableNS), m_nAudioDeviceIndex}}});
    return 0;
}

// ---- KVPlayParamConfigInfo ----

KVPlayParamConfigInfo::KVPlayParamConfigInfo() { setDefaults(); }

KVPlayParamConfigInfo *KVPlayParamConfigInfo::instance()
{
    static KVPlayParamConfigInfo info;
    info.loadOnce();
    return &info;
}

// The per-channel stream choices are not reset here, so they survive a reload;
// clearChannelStreamTypes() drops them.
void KVPlayParamConfigInfo::setDefaults()
{
    m_nTransportType = 3;
    m_nStretchType = 0;
    m_nStreamType = 0;
    m_nStartTranscodeNum = 9;
    m_nAutoPatrolInterval = 10;
    m_bAecmEnable = true;
}

void KVPlayParamConfigInfo::loadOnce()
{
    if (m_bLoaded || !canLoad())
        return;
    m_bLoaded = true;
    load();
}

void KVPlayParamConfigInfo::reloadForTest()
{
    m_bLoaded = true;
    load();
}

void KVPlayParamConfigInfo::load()
{
    setDefaults();
    Rows rows(QStringLiteral("T_PLAY_PARAM_CONFIG"));
    while (rows.next()) {
        rows.take(0, m_nTransportType);
        rows.take(1, m_nStretchType);
        rows.take(2, m_nStreamType);
        rows.take(3, m_nStartTranscodeNum);
        rows.take(4, m_nAutoPatrolInterval);
    }
    // A stored 0 is replaced in the field itself, so the next save() writes 9. The patrol interval
    // works differently: its field keeps the 0 and only the getter answers 10.
    if (m_nStartTranscodeNum == 0)
        m_nStartTranscodeNum = 9;
    // The echo switch has a table of its own; when that is empty or cannot be read, the default of
    // true stands.
    Rows aecm(QStringLiteral("T_AECM_CONFIG"));
    while (aecm.next())
        if (aecm.has(0))
            m_bAecmEnable = aecm.value(0).toBool();
}

// An unchanged value returns without a signal, so a slot that sets the same value again cannot
// start an endless round of signals.
void KVPlayParamConfigInfo::setTransportType(int type)
{
    if (type == m_nTransportType)
        return;
    m_nTransportType = type;
    emit defaultTsChanged(type);
}

void KVPlayParamConfigInfo::setStartTranscodeNum(int count)
{
    if (count == m_nStartTranscodeNum)
        return;
    // Stored before the signal goes out, so a directly connected slot that calls
    // startTranscodeNum() already gets the new count.
    m_nStartTranscodeNum = count;
    emit defaultStartTransNumChanged(count);
}

void KVPlayParamConfigInfo::setAecmEnable(bool on)
{
    if (on == m_bAecmEnable)
        return;
    m_bAecmEnable = on;
    emit aecmKeyChanged(on);
}

// The general type is looked up at call time, not copied per channel. With type 1 chosen for one
// channel and a general type of 0, that channel gets 1 and the others 0; changing the general type
// later moves only the channels without a choice.
int KVPlayParamConfigInfo::streamTypeFor(const KVDeviceChannelInfo &channel) const
{
    return m_channelStreamTypes.value(channelConfigKey(channel), m_nStreamType);
}

void KVPlayParamConfigInfo::setChannelStreamType(const KVDeviceChannelInfo &channel, int type)
{
    m_channelStreamTypes.insert(channelConfigKey(channel), type);
}

// Both tables go into one call, so the play options and the echo switch are written together.
int KVPlayParamConfigInfo::save()
{
    // The stored values, not the getters' stand-ins (a stored 0 interval stays 0).
    KVLocalDatabase::execCommonInTransaction(
        {{QStringLiteral("Delete from T_PLAY_PARAM_CONFIG;"), {}},
         {QStringLiteral("Insert into T_PLAY_PARAM_CONFIG values(?,?,?,?,?);"),
          {m_nTransportType, m_nStretchType, m_nStreamType, m_nStartTranscodeNum, m_nAutoPatrolInterval}},
         {QStringLiteral("Delete from T_AECM_CONFIG;"), {}},
         {QStringLiteral("Insert into T_AECM_CONFIG values(?);"), {flag(m_bAecmEnable)}}});
    return 0;
}

// ---- KVSecretSourceConfig ----

KVSecretSourceConfig::KVSecretSourceConfig()
{
    setDefaults();
    // The SDK's replies arrive on the GUI thread: the object lives there.
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
    // The default connection type compares threads at each emit: a datagram emitted outside the
    // GUI thread is queued to this object's thread, so the slot and its save() run there.
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVSecretSourceConfig::receiveSdkDatagram);
}

KVSecretSourceConfig *KVSecretSourceConfig::instance()
{
    static KVSecretSourceConfig info;
    info.loadOnce();
    return &info;
}

void KVSecretSourceConfig::setDefaults()
{
    m_nSecretType = 0;
    m_strClientDCMIPAddress.clear();
    m_nClientDCMPort = 0;
    m_strClientDCMAccount.clear();
    m_strTFCardPath.clear();
}

void KVSecretSourceConfig::loadOnce()
{
    if (m_bLoaded || !canLoad())
        return;
    m_bLoaded = true;
    load();
}

void KVSecretSourceConfig::reloadForTest()
{
    m_bLoaded = true;
    load();
}

void KVSecretSourceConfig::load()
{
    setDefaults();
    Rows rows(QStringLiteral("T_SECRET_CONFIG_V1"));
    while (rows.next()) {
        rows.take(0, m_nSecretType);
        rows.take(1, m_strClientDCMIPAddress);
        rows.take(2, m_nClientDCMPort);
        rows.take(3, m_strClientDCMAccount);
        // Columns 4 and 5 held passwords: nothing reads them, so they are not taken in.
        rows.take(6, m_strTFCardPath);
    }
}

// Seven values matching columns 0 to 6. The two empty texts keep positions 4 and 5 filled, so the
// card path stays in column 6 where load() expects it.
void KVSecretSourceConfig::save()
{
    KVLocalDatabase::execCommonInTransaction(
        {{QStringLiteral("Delete from T_SECRET_CONFIG_V1;"), {}},
         {QStringLiteral("Insert into T_SECRET_CONFIG_V1 values(?, ?, ?, ?, ?, ?,?);"),
          {m_nSecretType, text(m_strClientDCMIPAddress), m_nClientDCMPort, text(m_strClientDCMAccount), text(QString()),
           text(QString()), text(m_strTFCardPath)}}});
}

// Stores the settings only when the SDK confirms a change. A type given to setSecretType() is in
// memory until then: start result 0 saves and signals success, 1 saves without a signal, the
// in-progress code does nothing, and any other code signals failure and leaves the stored row
// alone.
void KVSecretSourceConfig::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    Q_UNUSED(nSession);
    if (nMsgType == KVSdkMsg::kCmInitAnswer) {
        const KVCmInitResponse reply(datagram);
        if (reply.nResultCode == 0) {
            save();
            emit initCmResult(true);
        } else if (reply.nResultCode == 1) {
            save();
        } else if (reply.nResultCode != kCmInitInProgress) {
            // The user's choice stays: the next capture asks for encryption again rather than
            // sending in clear.
            KV_LOG(KV_LOG_WARNING, "crypto module start failed (%d); encryption stays on (type %d)",
                   reply.nResultCode, m_nSecretType);
            emit initCmResult(false);
        }
    } else if (nMsgType == KVSdkMsg::kCmUnInitAnswer) {
        const KVCmUnInitResponse reply(datagram);
        // A confirmed stop writes the type now in memory; a failed one writes nothing, so the row
        // keeps what was stored before.
        if (reply.nResultCode == 0) {
            save();
            emit uninitCmResult(true);
        } else {
            KV_LOG(KV_LOG_WARNING, "crypto module stop failed (%d); the type stays %d", reply.nResultCode,
                   m_nSecretType);
            emit uninitCmResult(false);
        }
    }
}

namespace {

// Looks the level up in a small table of raised sizes and falls through to the SDK's own record
// when no row matches. Level 5, for example, matches the second row and gives 3840 x 2160 at
// 10240.
CCapParameters sdkCameraDefaults(int level)
{
    struct Raised {
        int level, width, height, kbps;
    };
    static constexpr Raised kRaised[] = {{4, 2048, 1080, 4096}, {5, 3840, 2160, 10240}};
    for (const Raised &r : kRaised) {
        if (r.level != level)
            continue;
        // Starts from the SDK's record for level 0, so the fields not overwritten below keep
        // values the SDK chose.
        CCapParameters params = CKvPlayerSdk::instance()->GetDefaultCaptureParams(0, 0);
        params.m_settings.m_nWidth = r.width;
        params.m_settings.m_nHeight = r.height;
        // The list holds pointers to the two layers inside params, so the loop changes the record
        // that is returned and not copies of the layers.
        for (CCapLayer *layer : {&params.m_publishLayer, &params.m_recordLayer}) {
            layer->m_nWidth = r.width;
            layer->m_nHeight = r.height;
            layer->m_nBitRate = r.kbps;
        }
        return params;
    }
    return CKvPlayerSdk::instance()->GetDefaultCaptureParams(0, level);
}

} // namespace

CCapParameters kvCameraCaptureDefaults(int level)
{
    CCapParameters params = sdkCameraDefaults(level);
    // Without the SDK's placeholder overlay ("test"): the camera's own picture is shown.
    params.m_settings.m_strOsdText.clear();
    return params;
}
