/*
 * Tears down one login in a single pass, model singletons first and the SDK logout last.
 */
#include "Jurisline/KVRoundCleanUp.h"

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVChatWidgetInfo.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVServerCfgInfo.h"
#include "platform/nls/nls.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

void kvCleanUpAfterRound()
{
    KVServerCfgInfo::instance()->clear();
    KVChatWidgetInfo::instance()->clear();
    KVLocalDatabase::closeDatabase(KVLocalDatabase::userDatabasePath());
    AlibabaNls::NlsClient::releaseInstance();
    CKvPlayerSdk::instance()->StopCapture(-1);
    // currentPlaySession draws a new number for this logout; it does not name the login's session.
    CKvPlayerSdk::instance()->UnRegist(currentPlaySession());
}
