/*
 * Assembles the SDK's play parameters for a device channel or a user, so that both travel as one
 * kind of value. The other constructors first run the default one, then setChannelInfo or
 * setUserInfo marks the record valid, has fillCommonParams write the shared settings and adds its
 * own fields. Settings and server address are copied at that moment, so a later change does not
 * reach an existing record.
 */
#include "Jurisline/Model/KVPlayInformation.h"

#include "Jurisline/Model/KVDeviceInfo.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVUserInfo.h"

namespace {

const int kPlayFlags = 0x200e;
const int kSdkPlayChannel = 0;
const int kSdkPlayUser = 8;
// Stream selectors of the trailing block: the channel's own, a user's camera, a user's desktop.
const int kStreamOwn = -1;
const int kStreamCamera = 0;
const int kStreamDesktop = 2;

// Runs during static initialisation; the registered name lets queued connections and QVariant find
// the type at run time.
const int kMetaTypeId = qRegisterMetaType<KVPlayInformation>("KVPlayInformation");

} // namespace

KVPlayInformation::KVPlayInformation()
{
    (void)kMetaTypeId;
    // The panel's plays differ from the SDK's own record defaults in these two.
    m_playParams.m_nTranscodingParam2 = 2;
    m_playParams.m_nRtcMix = 1;
}

KVPlayInformation::KVPlayInformation(const KVPlayInformation &other) : KVPlayInformation()
{
    *this = other;
}

KVPlayInformation::KVPlayInformation(const KVDeviceChannelInfo &channel) : KVPlayInformation()
{
    setChannelInfo(channel);
}

KVPlayInformation::KVPlayInformation(const KVUserInfo &user) : KVPlayInformation()
{
    setUserInfo(user);
}

KVPlayInformation::~KVPlayInformation() = default;

KVPlayInformation &KVPlayInformation::operator=(const KVPlayInformation &other)
{
    if (this == &other)
        return *this;
    // Copied field by field because QObject cannot be assigned. The copy constructor relies on
    // this too, so a new member must be added here or copies lose it.
    m_bValid = other.m_bValid;
    m_playParams = other.m_playParams;
    m_nPlayType = other.m_nPlayType;
    m_strName = other.m_strName;
    m_strUserID = other.m_strUserID;
    m_strMainStreamKey = other.m_strMainStreamKey;
    m_strSubStreamKey = other.m_strSubStreamKey;
    return *this;
}

void KVPlayInformation::fillCommonParams(int nSdkPlayType)
{
    const KVPlayParamConfigInfo *config = KVPlayParamConfigInfo::instance();
    const KVMineInfo *mine = KVMineInfo::instance();
    m_playParams.m_nPlayMode = nSdkPlayType;
    m_playParams.m_nTSType = config->fixedPlayMode();
    m_playParams.m_strOptionText.clear();
    m_playParams.m_bEnableVideo = 1;
    m_playParams.m_bEnableAudio = 1;
    m_playParams.m_strServerIp = mine->strQelIP.toStdString();
    m_playParams.m_nServerPort = mine->nQelPort;
    m_playParams.m_nStreamFlags = kPlayFlags;
    m_playParams.m_nOption1 = config->stretchType();
    m_playParams.m_bOption = config->aecmEnable();
    m_playParams.m_nMeetingID = -1;
}

void KVPlayInformation::setChannelInfo(const KVDeviceChannelInfo &channel)
{
    m_bValid = true;
    m_nPlayType = 1;
    m_strName = channel.strChannelName;
    // Both keys are kept though one is played: operator== needs them to recognise the channel on
    // its other stream.
    m_strMainStreamKey = channel.streamKey(0);
    m_strSubStreamKey = channel.streamKey(1);

    fillCommonParams(kSdkPlayChannel);
    // operator== decodes this with fromLocal8Bit, so the two conversions must stay a pair.
    m_playParams.m_strUrl =
        channel.streamKey(KVPlayParamConfigInfo::instance()->streamTypeFor(channel)).toLocal8Bit().toStdString();
    m_playParams.m_strDomainCode.clear();
    m_playParams.m_strUserTokenID.clear();
    m_playParams.m_nStreamKind = kStreamOwn;
}

void KVPlayInformation::setUserInfo(const KVUserInfo &user)
{
    m_bValid = true;
    m_nPlayType = 2;
    m_strUserID = user.strUserID;
    m_strName = user.strUserName;

    fillCommonParams(kSdkPlayUser);
    // A record that was a channel before must lose its URL. The stream keys can stay, as
    // operator== reads them for play type 1 only.
    m_playParams.m_strUrl.clear();
    m_playParams.m_strDomainCode = user.strDomainCode.toLocal8Bit().toStdString();
    m_playParams.m_strUserTokenID = user.strUserTokenID.toLocal8Bit().toStdString();
    // Exactly 1 selects the camera; every other number, 0 included, selects the desktop.
    m_playParams.m_nStreamKind = user.nStreamNum == 1 ? kStreamCamera : kStreamDesktop;
}

bool KVPlayInformation::operator==(const KVPlayInformation &other) const
{
    if (m_nPlayType != other.m_nPlayType)
        return false;
    switch (m_nPlayType) {
    case 0:
        return true;
    case 2:
        // The domain must match, then either text is enough: different tokens with the same user
        // id still count as the same play.
        return m_playParams.m_strDomainCode == other.m_playParams.m_strDomainCode &&
               (m_playParams.m_strUserTokenID == other.m_playParams.m_strUserTokenID ||
                m_strUserID == other.m_strUserID);
    case 1: {
        // Tested both ways, so that a == b exactly when b == a.
        const auto keyIn = [](const KVPlayInformation &a, const KVPlayInformation &b) {
            const QString key = QString::fromLocal8Bit(a.m_playParams.m_strUrl.c_str());
            return key == b.m_strMainStreamKey || key == b.m_strSubStreamKey;
        };
        // One direction can fail alone: if a plays K1 and holds K1 and K2, while b plays K3 and
        // holds K3 and K1, only a's key is found in the other.
        return keyIn(*this, other) || keyIn(other, *this);
    }
    // With a play type other than 0, 1 or 2 a record equals nothing, not even itself.
    default:
        return false;
    }
}
