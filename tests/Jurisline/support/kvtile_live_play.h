// A live RTSP address played by the real SDK into a meeting tile's render window, as the playback
// window's live watch plays one (play mode 1, the RTSP road), with the session given to the tile
// so the grid pauses and resumes its drawing as it does a participant's. A participant's own road
// (terminal plays: the relay's RTC stream) needs the court's relay; from the decoder on, the
// pictures take the same path into the tile. GUI thread, real SDK only.
#ifndef JURISLINE_SUPPORT_KVTILE_LIVE_PLAY_H_
#define JURISLINE_SUPPORT_KVTILE_LIVE_PLAY_H_

#include "Jurisline/KVUtils.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QString>

class KVTileLivePlay : public KVPlayPannel {
public:
    // Starts the play into the tile as participant i of the given name; the session, or -1 when
    // the SDK refused it.
    static int start(KVMeetingPlayer *tile, int i, const QString &url, bool audio)
    {
        KVMeetingUserInfoEx user;
        user.strUserDomainCode = QStringLiteral("QD");
        user.strUserID = QStringLiteral("p%1").arg(i);
        user.strUserTokenID = QStringLiteral("tok-p%1").arg(i);
        user.strUserName = QStringLiteral("Party %1").arg(i);
        user.nStreamNum = 1;
        user.nMicStatus = 1;
        tile->m_userInfo = user;
        tile->setUserName(user.strUserName);
        tile->setBePresent(1);

        CPlayParams p;
        p.m_nSessionID = currentPlaySession();
        p.m_nPlayMode = 1;
        p.m_nTSType = 1;
        p.m_strUrl = url.toStdString();
        p.m_strOptionText = user.strUserName.toStdString();
        p.m_hWnd = static_cast<intptr_t>(tile->renderWinId());
        p.m_bEnableVideo = 1;
        p.m_bEnableAudio = audio ? 1 : 0;
        int KVPlayPannel::*session = &KVTileLivePlay::m_nSessionID;
        void (KVPlayPannel::*status)(KVPlayPannel::PlayStatus) = &KVTileLivePlay::setWinStatus;
        tile->*session = p.m_nSessionID;
        (tile->*status)(PlayInit);
        if (!CKvPlayerSdk::instance()->StartPlayMedia(&p)) {
            tile->*session = 0;
            (tile->*status)(PlayFailed);
            return -1;
        }
        (tile->*status)(Playing);
        return p.m_nSessionID;
    }

    static void stop(KVMeetingPlayer *tile)
    {
        int KVPlayPannel::*session = &KVTileLivePlay::m_nSessionID;
        void (KVPlayPannel::*status)(KVPlayPannel::PlayStatus) = &KVTileLivePlay::setWinStatus;
        if (tile->*session > 0)
            CKvPlayerSdk::instance()->StopPlayBySessionID(tile->*session);
        (tile->*status)(PlayStop);
        tile->*session = 0;
    }
};

#endif // JURISLINE_SUPPORT_KVTILE_LIVE_PLAY_H_
