// Server JSON of the talk-back, meeting, trunk-channel and address families: one golden table
// per family (a row per message, every key in its place; optional keys present and absent;
// the new-record defaults the server relies on), python3 reading every text back in key
// order, required keys of the replies and notices the SDK decodes, CServiceUrl parsing, and a
// record decoded on another thread while the process exits.
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_meeting_msg.h"
#include "qvf/message/qvf_talkback_msg.h"
#include "qvf/message/qvf_trunk_msg.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using orxtest::Decode;
using orxtest::FilledRow;
using orxtest::GoldenCase;
using orxtest::Json;
using orxtest::JsonRoundTrip;

// Rows made by FilledRow number the values in the order the members are written: a string gets "v"
// and its number, an integer the number itself, and the count runs on through list elements. A key
// that is dropped, added or moved therefore changes the text. The boolean chooses whether optional
// members are filled. Adding a member to a record means renumbering each value behind it in that
// row.
std::vector<GoldenCase> TalkbackCases()
{
    // The start request shows the numbering: ten members, then one user with 11 to 13, then 14 and
    // 15. The row built from a new record shows that an empty user list is still written as [] and
    // empty strings as "". The invite appears twice, since its strUserInfo is optional: left out,
    // the key is absent, not empty; filled, it takes the next number, v9, after the list.
    return {
        FilledRow<CStartTalkbackReq>("54301_start", false,
          R"({"strTalkbackDomainCode":"v1","strFromUserDomainCode":"v2","strFromUserTokenID":"v3",)"
          R"("strFromUserName":"v4","strTalkbackName":"v5","strTalkbackDesc":"v6","strTrunkPara":"v7",)"
          R"("nTalkbackMode":8,"nRecord":9,"nInviteStyle":10,"listToUser":[{"strToUserDomainCode":"v11",)"
          R"("strToUserID":"v12","strToUserName":"v13"}],"nVoiceIntercom":14,"nNoneDevice":15})"),
        {"54301_start_without_users", [] { return Json(CStartTalkbackReq()); },
          R"({"strTalkbackDomainCode":"","strFromUserDomainCode":"","strFromUserTokenID":"",)"
          R"("strFromUserName":"","strTalkbackName":"","strTalkbackDesc":"","strTrunkPara":"",)"
          R"("nTalkbackMode":0,"nRecord":0,"nInviteStyle":0,"listToUser":[],"nVoiceIntercom":0,)"
          R"("nNoneDevice":0})"},
        FilledRow<CStartTalkbackRsp>("54303_start_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","strTalkbackDomainCode":"v3","nTalkbackID":4,)"
          R"("strUserDomainCode":"v5","strUserTokenID":"v6"})"),
        FilledRow<CNotifyUserJoinTalkback>("54305_invitation", false,
          R"({"strFromUserDomainCode":"v1","strFromUserTokenID":"v2","strFromUserID":"v3",)"
          R"("strFromUserName":"v4","strTalkbackName":"v5","strTalkbackDesc":"v6","strTrunkPara":"v7",)"
          R"("strTalkbackDomainCode":"v8","nTalkbackID":9,"strTalkbackStartTime":"v10","nInviteStyle":11,)"
          R"("nMsgSessionID":12,"nVoiceIntercom":13,"nNoneDevice":14,"nTalkbackMode":15,)"
          R"("strFromUserInfo":"v16","nFromUserDevType":17})"),
        FilledRow<CNotifyUserJoinTalkbackRsp>("54347_invitation_answer", false,
          R"({"nMsgSessionID":1})"),
        FilledRow<CJoinTalkbackReq>("54307_join", false,
          R"({"nIsAgree":1,"strUserDomainCode":"v2","strUserTokenID":"v3","strTalkbackDomainCode":"v4",)"
          R"("nTalkbackID":5,"nVoiceIntercom":6})"),
        FilledRow<CJoinTalkbackRsp>("54309_join_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2"})"),
        FilledRow<CInviteUserTalkbackReq>("54313_invite", false,
          R"({"strTalkbackDomainCode":"v1","strFromUserDomainCode":"v2","strFromUserTokenID":"v3",)"
          R"("strFromUserName":"v4","nTalkbackID":5,"listToUser":[{"strToUserDomainCode":"v6",)"
          R"("strToUserID":"v7","strToUserName":"v8"}]})"),
        FilledRow<CInviteUserTalkbackReq>("54313_invite_with_info", true,
          R"({"strTalkbackDomainCode":"v1","strFromUserDomainCode":"v2","strFromUserTokenID":"v3",)"
          R"("strFromUserName":"v4","nTalkbackID":5,"listToUser":[{"strToUserDomainCode":"v6",)"
          R"("strToUserID":"v7","strToUserName":"v8"}],"strUserInfo":"v9"})"),
        FilledRow<CQuitTalkbackReq>("54317_quit", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strUserName":"v3","strTalkbackDomainCode":"v4",)"
          R"("nTalkbackID":5})"),
        FilledRow<CGetTalkbackInfoReq>("54329_info", false,
          R"({"strDomainCode":"v1","nTalkbackID":2})"),
        FilledRow<CGetTalkbackInfoRsp>("54331_info_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","strDomainCode":"v3","nTalkbackID":4,)"
          R"("strTalkbackName":"v5","strTalkbackDesc":"v6","strTrunkPara":"v7","nMode":8,"nStatus":9,)"
          R"("nVoiceIntercom":10,"listUserInfo":[{"strUserDomainCode":"v11","strUserID":"v12",)"
          R"("strUserTokenID":"v13","strUserName":"v14","nDevType":15,"nUserRole":16,"nVoiceIntercom":17,)"
          R"("nMuteStatus":18}],"listRecordInfo":[{"nRecordID":19,"strRecordStartTime":"v20"}]})"),
        FilledRow<CDelTalkbackInfoReq>("54333_delete", false,
          R"({"strDomainCode":"v1","nTalkbackID":2})"),
        FilledRow<CKickTalkbackUserReq>("54339_kick", false,
          R"({"strTalkbackDomainCode":"v1","strFromUserDomainCode":"v2","strFromUserTokenID":"v3",)"
          R"("strFromUserName":"v4","nTalkbackID":5,"strKickUserDomainCode":"v6","strKickUserID":"v7"})"),
        FilledRow<CTalkbackStateObserverReq>("54343_observe", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strDomainCode":"v3","nTalkbackID":4,)"
          R"("nEnable":5})"),
        FilledRow<CTalkbackSpeakSetReq>("54349_speak", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strUserName":"v3","strDomainCode":"v4",)"
          R"("nTalkbackID":5,"listUser":[{"strUserDomainCode":"v6","strUserID":"v7","nSetSpeak":8}]})"),
        FilledRow<CGetTalkbackRecordInfoReq>("54355_records", false,
          R"({"strDomainCode":"v1","nTalkbackID":2})"),
        FilledRow<CGetTalkbackRecordInfoRsp>("54357_records_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","strDomainCode":"v3","nTalkbackID":4,)"
          R"("strTalkbackName":"v5","listRecordInfo":[{"strUserDomainCode":"v6","strUserID":"v7",)"
          R"("strUserTokenID":"v8","strUserName":"v9","nTimeDuration":10,"nRecordID":11,)"
          R"("strRecordStartTime":"v12"}]})"),
    };
}

// Same numbering as the talk-back rows. Records with optional members mostly have two rows, one
// without and one with them, because an absent optional takes no number and so shifts the values
// behind it. In the booking request nMeetingDuration is 18 without optionals and 20 with them, as
// nVoiceIntercom and nMeetingID then come before it.
std::vector<GoldenCase> MeetingCases()
{
    // Some rows encode a new record to pin its defaults: nDesktopSharerMainStreamNum starts at 1,
    // nCameraAuth at 1, and nRecordStatus is left out of a new info reply. The speak request
    // differs between its two rows: a new one carries nSetSpeakForAll as 0, while one filled
    // without optionals lacks the key, so present with zero and absent are separate states. The
    // booking time is not numbered as text but still uses up a number: 17 is missing between 16
    // and 18.
    return {
        FilledRow<CStartMeetingReq>("54401_start", false,
          R"({"strInitiaterUserDomainCode":"v1","strInitiaterUserTokenID":"v2","strInitiaterUserName":"v3",)"
          R"("strMeetingDomainCode":"v4","strMeetingName":"v5","strMeetingDesc":"v6","strTrunkPara":"v7",)"
          R"("strMainUserDomainCode":"v8","strMainUserID":"v9","nMeetingMode":10,"nRecord":11,)"
          R"("nInviteStyle":12,"lstMeetingUserInfo":[{"strUserDomainCode":"v13","strUserID":"v14",)"
          R"("strUserName":"v15","nDevType":16}]})"),
        FilledRow<CStartMeetingReq>("54401_start_with_optionals", true,
          R"({"strInitiaterUserDomainCode":"v1","strInitiaterUserTokenID":"v2","strInitiaterUserName":"v3",)"
          R"("strMeetingDomainCode":"v4","strMeetingName":"v5","strMeetingDesc":"v6","strTrunkPara":"v7",)"
          R"("strMainUserDomainCode":"v8","strMainUserID":"v9","nMeetingMode":10,"nRecord":11,)"
          R"("nInviteStyle":12,"lstMeetingUserInfo":[{"strUserDomainCode":"v13","strUserID":"v14",)"
          R"("strUserName":"v15","nDevType":16}],"nVoiceIntercom":17,"nMeetingID":18,"nForceInvite":19,)"
          R"("nEncrypt":20,"nSynthesise":21,"nFixedLayout":22,"lstMeetingStreamType":[23]})"),
        FilledRow<CStartMeetingRsp>("54403_start_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","strMeetingDomainCode":"v3","nMeetingID":4})"),
        FilledRow<CNotifyInviteUserJoinMeeting>("54405_invitation", false,
          R"({"strMeetingDomainCode":"v1","strMeetingName":"v2","strMeetingDesc":"v3","strTrunkPara":"v4",)"
          R"("strInviteUserDomainCode":"v5","strInviteUserTokenID":"v6","strInviteUserName":"v7",)"
          R"("nMeetingID":8,"nInviteStyle":9,"nMsgSessionID":10,"strMeetingStartTime":"v11",)"
          R"("nVoiceIntercom":12,"nMeetingType":13,"nMeetingStatus":14,"nMeetingDuration":15,"nEncrypt":16,)"
          R"("nSynthesise":17,"strInviteUserId":"v18"})"),
        FilledRow<CNotifyInviteUserJoinMeetingRsp>("54483_invitation_answer", false,
          R"({"nMsgSessionID":1})"),
        FilledRow<CJoinMeetingReq>("54407_join", false,
          R"({"nIsAgree":1,"strUserDomainCode":"v2","strUserTokenID":"v3","strUserName":"v4",)"
          R"("strMeetingDomainCode":"v5","nMeetingID":6,"nPicMode":7})"),
        FilledRow<CJoinMeetingReq>("54407_join_with_optionals", true,
          R"({"nIsAgree":1,"strUserDomainCode":"v2","strUserTokenID":"v3","strUserName":"v4",)"
          R"("strMeetingDomainCode":"v5","nMeetingID":6,"nPicMode":7,"strInviteUserDomainCode":"v8",)"
          R"("strInviteUserTokenID":"v9","nIsOnlyAudio":10})"),
        FilledRow<CInviteUserMeetingReq>("54413_invite", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strUserName":"v3","strMeetingDomainCode":"v4",)"
          R"("nMeetingID":5,"lstMeetingUserInfo":[{"strUserDomainCode":"v6","strUserID":"v7",)"
          R"("strUserName":"v8","nDevType":9}]})"),
        FilledRow<CKickMeetingUserReq>("54421_kick", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strMeetingDomainCode":"v3","nMeetingID":4,)"
          R"("strKickUserDomainCode":"v5","strKickUserID":"v6"})"),
        FilledRow<CQuitMeetingReq>("54427_quit", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strMeetingDomainCode":"v3","nMeetingID":4})"),
        FilledRow<CStopMeetingReq>("54431_stop", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strMeetingDomainCode":"v3","nMeetingID":4})"),
        FilledRow<CGetMeetingInfoReq>("54453_info", false,
          R"({"strDomainCode":"v1","nMeetingID":2})"),
        FilledRow<CGetMeetingInfoReq>("54453_info_with_list_mode", true,
          R"({"strDomainCode":"v1","nMeetingID":2,"nListMode":3})"),
        FilledRow<CGetMeetingInfoRsp>("54455_info_reply", true,
          R"({"nResultCode":1,"strResultDescribe":"v2","strDomainCode":"v3","nMeetingID":4,)"
          R"("strMeetingName":"v5","strMeetingDesc":"v6","strTrunkPara":"v7","nMeetingMode":8,)"
          R"("strMainUserDomainCode":"v9","strMainUserID":"v10","strMainUserName":"v11","nRecordID":12,)"
          R"("strStartTime":"v13","nTimeDuration":14,"nStatus":15,"nMuteStatus":16,)"
          R"("listUser":[{"strUserDomainCode":"v17","strUserID":"v18","strUserTokenID":"v19",)"
          R"("strUserName":"v20","nUserRole":21,"nDevType":22,"nMuteStatus":23,"nJoinStatus":24,)"
          R"("strJoinTime":"v25","nJoinDuration":26,"nCombineStatus":27,"nSequence":28,"nMicStatus":29,)"
          R"("nCameraStatus":30,"nCameraAuth":31}],"nVoiceIntercom":32,"nMeetingType":33,"nEncrypt":34,)"
          R"("nSynthesise":35,"strKeynoteSpeakerDomainCode":"v36","strKeynoteSpeakerTokenID":"v37",)"
          R"("strKeynoteSpeakerUserID":"v38","strDesktopSharerDomainCode":"v39",)"
          R"("strDesktopSharerTokenID":"v40","strDesktopSharerUserID":"v41","nDesktopSharerMainStreamNum":42,)"
          R"("nRecordStatus":43,"nLockStatus":44,"strMeetingInfo":"v45"})"),
        {"54455_info_reply_new", [] { return Json(CGetMeetingInfoRsp()); },
          R"({"nResultCode":0,"strResultDescribe":"","strDomainCode":"","nMeetingID":0,"strMeetingName":"",)"
          R"("strMeetingDesc":"","strTrunkPara":"","nMeetingMode":0,"strMainUserDomainCode":"",)"
          R"("strMainUserID":"","strMainUserName":"","nRecordID":0,"strStartTime":"","nTimeDuration":0,)"
          R"("nStatus":0,"nMuteStatus":0,"listUser":[],"nVoiceIntercom":0,"nMeetingType":0,"nEncrypt":0,)"
          R"("nSynthesise":0,"strKeynoteSpeakerDomainCode":"","strKeynoteSpeakerTokenID":"",)"
          R"("strKeynoteSpeakerUserID":"","strDesktopSharerDomainCode":"","strDesktopSharerTokenID":"",)"
          R"("strDesktopSharerUserID":"","nDesktopSharerMainStreamNum":1,"nLockStatus":0,"strMeetingInfo":""})"},
        FilledRow<CDelMeetingInfoReq>("54457_delete", false,
          R"({"strDomainCode":"v1","nMeetingID":2})"),
        FilledRow<CMeetingPicZoomReq>("54461_zoom", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strMeetingDomainCode":"v3","nMeetingID":4,)"
          R"("strMeetingUrl":"v5","nXpoint":6,"nYpoint":7})"),
        FilledRow<CMeetingPicSwapReq>("54465_swap", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strMeetingDomainCode":"v3","nMeetingID":4,)"
          R"("strMeetingUrl":"v5","nStartXpoint":6,"nStartYpoint":7,"nEndXpoint":8,"nEndYpoint":9})"),
        {"54469_speak_new", [] { return Json(CMeetingSpeakSetReq()); },
          R"({"strUserDomainCode":"","strUserTokenID":"","strMeetingDomainCode":"","nMeetingID":0,)"
          R"("listUser":[],"nSetSpeakForAll":0})"},
        FilledRow<CMeetingSpeakSetReq>("54469_speak_flag_cleared", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strMeetingDomainCode":"v3","nMeetingID":4,)"
          R"("listUser":[{"strUserDomainCode":"v5","strUserID":"v6","nSetSpeak":7}]})"),
        FilledRow<CMeetingStateObserverReq>("54473_observe", false,
          R"({"strUserTokenID":"v1","strUserDomainCode":"v2","strDomainCode":"v3","nMeetingID":4,"nEnable":5})"),
        FilledRow<CMeetingPushOneReq>("54477_push_one", false,
          R"({"strUserTokenID":"v1","strUserDomainCode":"v2","strMeetingDomainCode":"v3","nMeetingID":4,)"
          R"("strMeetingUrl":"v5","nXpoint":6,"nYpoint":7})"),
        FilledRow<CSetPredetermineMeetingReq>("54485_book", false,
          R"({"strInitiaterUserDomainCode":"v1","strInitiaterUserTokenID":"v2","strInitiaterUserName":"v3",)"
          R"("strMeetingDomainCode":"v4","strMeetingName":"v5","strMeetingDesc":"v6","strTrunkPara":"v7",)"
          R"("strMainUserDomainCode":"v8","strMainUserID":"v9","nMeetingMode":10,"nRecord":11,)"
          R"("nInviteStyle":12,"lstMeetingUserInfo":[{"strUserDomainCode":"v13","strUserID":"v14",)"
          R"("strUserName":"v15","nDevType":16}],"dtMeetingStartTime":"2024-03-05 09:07:00",)"
          R"("nMeetingDuration":18})"),
        FilledRow<CSetPredetermineMeetingReq>("54485_book_with_optionals", true,
          R"({"strInitiaterUserDomainCode":"v1","strInitiaterUserTokenID":"v2","strInitiaterUserName":"v3",)"
          R"("strMeetingDomainCode":"v4","strMeetingName":"v5","strMeetingDesc":"v6","strTrunkPara":"v7",)"
          R"("strMainUserDomainCode":"v8","strMainUserID":"v9","nMeetingMode":10,"nRecord":11,)"
          R"("nInviteStyle":12,"lstMeetingUserInfo":[{"strUserDomainCode":"v13","strUserID":"v14",)"
          R"("strUserName":"v15","nDevType":16}],"nVoiceIntercom":17,)"
          R"("dtMeetingStartTime":"2024-03-05 09:07:00","nMeetingID":19,"nMeetingDuration":20,)"
          R"("nForceInvite":21,"nStartImmediately":22,"nSynthesise":23})"),
        FilledRow<CSetPredetermineMeetingRsp>("54487_book_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","strMeetingDomainCode":"v3","nMeetingID":4})"),
        FilledRow<CMeetingUserSwapReq>("54489_user_swap", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strMeetingDomainCode":"v3","nMeetingID":4,)"
          R"("strUserADomainCode":"v5","strUserAID":"v6","strUserBDomainCode":"v7","strUserBID":"v8"})"),
        FilledRow<CMeetingUserRaiseReq>("54493_raise", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strMeetingDomainCode":"v3","nMeetingID":4})"),
        FilledRow<CGetMeetingLayoutInfoReq>("55205_layout", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strMeetingDomainCode":"v3","nMeetingID":4})"),
        FilledRow<CGetMeetingLayoutInfoRsp>("55207_layout_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","nLayoutSize":3,"nIsWideScreen":4,)"
          R"("lstLayoutUserInfo":[{"nLocateID":5,"strUserDomainCode":"v6","strUserID":"v7",)"
          R"("strUserName":"v8"}]})"),
        FilledRow<CBeginMeetingRecordReq>("55212_record_without_users", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strMeetingDomainCode":"v3","nMeetingID":4})"),
        {"55212_record_empty_user_list",
         [] {
             // An optional list has three states. Left unset, its key is absent, as in the row
             // before; set to an empty vector, as here, the key is written with []; filled, it
             // holds elements. Testing for emptiness in place of presence would merge the first
             // two.
             CBeginMeetingRecordReq req;
             req.lstMeetingFixUser = std::vector<CMeetingFixUserRef>();
             // Goes through the round trip rather than plain encoding, so the empty but present
             // list must survive decoding as well.
             return JsonRoundTrip(req);
         },
         R"({"strUserDomainCode":"","strUserTokenID":"","strMeetingDomainCode":"","nMeetingID":0,)"
          R"("lstMeetingFixUser":[]})"},
        FilledRow<CBeginMeetingRecordReq>("55212_record_with_users", true,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strMeetingDomainCode":"v3","nMeetingID":4,)"
          R"("nMeetingType":5,"lstMeetingFixUser":[{"strUserDomainCode":"v6","strUserID":"v7",)"
          R"("strReName":"v8","nSequence":9}]})"),
        FilledRow<CBeginMeetingRecordRsp>("55214_record_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","strMeetingRecordDomainCode":"v3",)"
          R"("nMeetingRecordID":4})"),
        FilledRow<CMeetingChangeLayoutTypeReq>("55224_layout_type", false,
          R"({"strMeetingDomainCode":"v1","nMeetingID":2,"strUserTokenID":"v3","strUserDomainCode":"v4"})"),
        FilledRow<CCancelInviteUserMeetingReq>("55228_cancel_invite", false,
          R"({"strMeetingDomainCode":"v1","nMeetingID":2,"strUserTokenID":"v3","strUserDomainCode":"v4",)"
          R"("lstMeetingUserInfo":[{"strUserDomainCode":"v5","strUserID":"v6"}]})"),
        FilledRow<CSetMeetingKeynoteSpeakerReq>("55234_keynote", false,
          R"({"strMeetingDomainCode":"v1","nMeetingID":2,"strUserTokenID":"v3","strUserDomainCode":"v4",)"
          R"("strKeynoteSpeakerTokenID":"v5","strKeynoteSpeakerDomainCode":"v6"})"),
        FilledRow<CSetMeetingDesktopSharerReq>("55242_desktop_sharer", true,
          R"({"strMeetingDomainCode":"v1","nMeetingID":2,"strUserTokenID":"v3","strUserDomainCode":"v4",)"
          R"("strDesktopSharerTokenID":"v5","strDesktopSharerDomainCode":"v6",)"
          R"("nDesktopSharerMainStreamNum":7})"),
        FilledRow<CTurnOnOffCameraReq>("55246_camera", false,
          R"({"strMeetingDomainCode":"v1","nMeetingID":2,"strUserTokenID":"v3","strUserDomainCode":"v4",)"
          R"("nCameraAuth":5,"strDestUserTokenID":"v6","strDestUserDomainCode":"v7"})"),
        {"55246_camera_new", [] { return Json(CTurnOnOffCameraReq()); },
          R"({"strMeetingDomainCode":"","nMeetingID":0,"strUserTokenID":"","strUserDomainCode":"",)"
          R"("nCameraAuth":1,"strDestUserTokenID":"","strDestUserDomainCode":""})"},
        FilledRow<CGetMeetingDesktopShareAuthReq>("55252_share_auth", false,
          R"({"strMeetingDomainCode":"v1","nMeetingID":2,"strUserTokenID":"v3","strUserDomainCode":"v4",)"
          R"("strDesktopSharerTokenID":"v5","strDesktopSharerDomainCode":"v6"})"),
        FilledRow<CLockMeetingReq>("55264_lock", false,
          R"({"strMeetingDomainCode":"v1","nMeetingID":2,"strUserTokenID":"v3","strUserDomainCode":"v4",)"
          R"("nLock":5})"),
        FilledRow<CMeetingKeepAliveReq>("55268_keep_alive", false,
          R"({"strMeetingDomainCode":"v1","nMeetingID":2,"strUserTokenID":"v3","strUserDomainCode":"v4"})"),
        FilledRow<CMeetingKeepAliveRsp>("55270_keep_alive_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2"})"),
        FilledRow<CStopMeetingRecordReq>("55711_stop_record", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strMeetingDomainCode":"v3","nMeetingID":4,)"
          R"("nMeetingRecordID":5})"),
    };
}

// Besides filled rows, this family pins the defaults of new records: a channel is created with
// type 1, no recording and a speak timeout of 60, and a search asks for page 1 with size 10. The
// defaults are set per record, not per key name: nRecordStatus is 0 in a new create request but 1
// in a new info reply.
std::vector<GoldenCase> TrunkChannelCases()
{
    // The element type of lstTrunkChannelUser changes with the message under the same key.
    // Deleting and kicking out write only the domain code and id, creating and inviting add name,
    // priority and nEnforce, and the info reply carries token, name, status and priority. An
    // element type therefore cannot be swapped for another because the list key matches.
    return {
        FilledRow<CAddTrunkChannelUserReq>("55401_add_user", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTcUserDomainCode":"v3","strTcUserID":"v4",)"
          R"("strTcUserName":"v5","nPriority":6})"),
        FilledRow<CModifyTrunkChannelUserReq>("55405_modify_user", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTcUserDomainCode":"v3","strTcUserID":"v4"})"),
        FilledRow<CModifyTrunkChannelUserReq>("55405_modify_user_with_optionals", true,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTcUserDomainCode":"v3","strTcUserID":"v4",)"
          R"("strTcUserName":"v5","nPriority":6})"),
        FilledRow<CDeleteTrunkChannelUserReq>("55409_delete_users", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2",)"
          R"("lstTrunkChannelUser":[{"strTcUserDomainCode":"v3","strTcUserID":"v4"}]})"),
        {"55413_create_new", [] { return Json(CCreateTrunkChannelReq()); },
          R"({"strUserDomainCode":"","strUserTokenID":"","strTrunkChannelDomainCode":"",)"
          R"("strTrunkChannelName":"","nTrunkChannelType":1,"nRecordStatus":0,"nSpeakTimeout":60,)"
          R"("lstTrunkChannelUser":[]})"},
        FilledRow<CCreateTrunkChannelReq>("55413_create", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTrunkChannelDomainCode":"v3",)"
          R"("strTrunkChannelName":"v4","nTrunkChannelType":5,"nRecordStatus":6,"nSpeakTimeout":7,)"
          R"("lstTrunkChannelUser":[{"strTcUserDomainCode":"v8","strTcUserID":"v9","strTcUserName":"v10",)"
          R"("nPriority":11,"nEnforce":12}]})"),
        FilledRow<CCreateTrunkChannelRsp>("55415_create_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","strTrunkChannelDomainCode":"v3","nTrunkChannelID":4})"),
        FilledRow<CModifyTrunkChannelReq>("55417_modify", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTrunkChannelDomainCode":"v3",)"
          R"("nTrunkChannelID":4})"),
        FilledRow<CModifyTrunkChannelReq>("55417_modify_with_optionals", true,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTrunkChannelDomainCode":"v3",)"
          R"("nTrunkChannelID":4,"nSpeakTimeout":5,"strTrunkChannelName":"v6"})"),
        FilledRow<CDeleteTrunkChannelReq>("55421_delete", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTrunkChannelDomainCode":"v3",)"
          R"("nTrunkChannelID":4})"),
        {"55425_search_new",
         [] {
             // Sets only the three strings of a plain search. None of the optional filters may
             // appear in the text, while page, size and order are written with their defaults: 1,
             // 10 and 0.
             CQueryTrunkChannelListReq req;
             req.strTrunkChannelDomainCode = "tcd";
             req.strUserDomainCode = "ud";
             req.strUserTokenID = "tok";
             return JsonRoundTrip(req);
         },
         R"({"strTrunkChannelDomainCode":"tcd","strUserDomainCode":"ud","strUserTokenID":"tok","nPage":1,)"
          R"("nSize":10,"nReverse":0})"},
        {"55425_search_record_status",
         [] {
             // One optional set on its own must land at its fixed place, between nPage and nSize,
             // and not behind the keys that were already there. The value is given to the optional
             // directly, which also marks it present.
             CQueryTrunkChannelListReq req;
             req.nRecordStatus = 1u;
             return JsonRoundTrip(req);
         },
         R"({"strTrunkChannelDomainCode":"","strUserDomainCode":"","strUserTokenID":"","nPage":1,)"
          R"("nRecordStatus":1,"nSize":10,"nReverse":0})"},
        FilledRow<CQueryTrunkChannelListReq>("55425_search_every_filter", true,
          R"({"strTrunkChannelDomainCode":"v1","strUserDomainCode":"v2","strUserTokenID":"v3",)"
          R"("strTrunkChannelKey":"v4","strTcUserDomainCode":"v5","strTcUserID":"v6",)"
          R"("strBeginCreateTime":"v7","strEndCreateTime":"v8","nTrunkChannelType":9,"nPage":10,)"
          R"("nRecordStatus":11,"nSize":12,"nReverse":13})"),
        FilledRow<CQueryTrunkChannelListRsp>("55427_search_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","nTotalSize":3,)"
          R"("lstTrunkChannelInfo":[{"nTrunkChannelID":4,"nTrunkChannelType":5,"strCreateTime":"v6",)"
          R"("strTrunkChannelName":"v7","strTrunkChannelDomainCode":"v8"}]})"),
        {"55429_info_new", [] { return Json(CGetTrunkChannelInfoReq()); },
          R"({"strUserDomainCode":"","strUserTokenID":"","strTrunkChannelDomainCode":"","nTrunkChannelID":1})"},
        FilledRow<CGetTrunkChannelInfoRsp>("55431_info_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","strTrunkChannelDomainCode":"v3","nTrunkChannelID":4,)"
          R"("nTrunkChannelType":5,"strCreateTime":"v6","strTrunkChannelName":"v7","nTrunkChannelStatus":8,)"
          R"("nSpeakTimeout":9,"nRecordStatus":10,"lstTrunkChannelUser":[{"strTcUserDomainCode":"v11",)"
          R"("strTcUserID":"v12","strTcUserTokenID":"v13","strTcUserName":"v14","nUserStatus":15,)"
          R"("nPriority":16}],"lstTrunkChannelObserve":[{"strTcUserDomainCode":"v17","strTcUserID":"v18",)"
          R"("strTcUserTokenID":"v19","strTcUserName":"v20","nUserStatus":21,"nPriority":22}]})"),
        {"55431_info_reply_new", [] { return Json(CGetTrunkChannelInfoRsp()); },
          R"({"nResultCode":0,"strResultDescribe":"","strTrunkChannelDomainCode":"","nTrunkChannelID":0,)"
          R"("nTrunkChannelType":1,"strCreateTime":"","strTrunkChannelName":"","nTrunkChannelStatus":0,)"
          R"("nSpeakTimeout":60,"nRecordStatus":1,"lstTrunkChannelUser":[],"lstTrunkChannelObserve":[]})"},
        FilledRow<CJoinTrunkChannelReq>("55433_join", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTrunkChannelDomainCode":"v3",)"
          R"("nTrunkChannelID":4,"nPriority":5})"),
        FilledRow<CLeaveTrunkChannelReq>("55437_leave", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTrunkChannelDomainCode":"v3",)"
          R"("nTrunkChannelID":4})"),
        FilledRow<CGetSpeakRightReq>("55441_speak_right", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTrunkChannelDomainCode":"v3",)"
          R"("nTrunkChannelID":4})"),
        FilledRow<CGetSpeakRightRsp>("55443_speak_right_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2"})"),
        FilledRow<CStartTrunkChannelSpeakReq>("55445_speak", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTrunkChannelDomainCode":"v3",)"
          R"("nTrunkChannelID":4})"),
        FilledRow<CStopTrunkChannelSpeakReq>("55449_stop_speak", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTrunkChannelDomainCode":"v3",)"
          R"("nTrunkChannelID":4})"),
        FilledRow<CTrunkChannelRecordControlReq>("55453_record", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTrunkChannelDomainCode":"v3",)"
          R"("nTrunkChannelID":4,"nRecordStatus":5})"),
        FilledRow<CKickoutTrunkChannelReq>("55461_kick_out", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTrunkChannelDomainCode":"v3",)"
          R"("nTrunkChannelID":4,"lstTrunkChannelUser":[{"strTcUserDomainCode":"v5","strTcUserID":"v6"}]})"),
        FilledRow<CInviteUserTrunkChannelReq>("55467_invite", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTrunkChannelDomainCode":"v3",)"
          R"("nTrunkChannelID":4,"lstTrunkChannelUser":[{"strTcUserDomainCode":"v5","strTcUserID":"v6",)"
          R"("strTcUserName":"v7","nPriority":8,"nEnforce":9}]})"),
        FilledRow<CObserverTrunkChannelReq>("55473_observe", false,
          R"({"strUserDomainCode":"v1","strUserTokenID":"v2","strTrunkChannelDomainCode":"v3",)"
          R"("nTrunkChannelID":4,"nEnable":5})"),
    };
}

// These records nest objects, and the numbering runs straight through them: serviceUrl takes v1 to
// v4, so the token behind it is v5. The key spelling is uneven between messages, with tokenID,
// strUserTokenID and even m_DevProtocolType, and the golden text fixes each spelling as it stands.
std::vector<GoldenCase> AddressCases()
{
    // The playback reply is the deepest row: an object that holds two lists of objects, with
    // nVideoCodec after them as 17. Optional members can be whole objects too: mobileDeviceInfo is
    // either missing or written with its three inner keys. The last two rows are for a window
    // list, first empty and then with one window.
    return {
        FilledRow<CGetDynamicUrlCTSReq>("383_live_url", false,
          R"({"serviceUrl":{"strDomainCode":"v1","strDeviceCode":"v2","strChannelCode":"v3",)"
          R"("strStreamCode":"v4"},"tokenID":"v5"})"),
        FilledRow<CGetDynamicUrlSTCRsp>("384_live_url_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","strDynamicUrl":"v3","m_DevProtocolType":4})"),
        FilledRow<CPlaybackCTSReq>("418_playback", false,
          R"({"serviceUrl":{"strDomainCode":"v1","strDeviceCode":"v2","strChannelCode":"v3",)"
          R"("strStreamCode":"v4"},"unRecordId":5,"strUserTokenID":"v6"})"),
        FilledRow<CPlaybackSTCRsp>("419_playback_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","playbackUrlInfo":{"strStreamCode":"v3","nRecordID":4,)"
          R"("nBitRate":5,"strPlaybackUrl":"v6","nBeginOffset":7,"playbackTimeInfo":[{"strStartTime":"v8",)"
          R"("strEndTime":"v9","unRecordType":10}],"markInfo":[{"nID":11,"strMarkName":"v12","nMarkTime":13,)"
          R"("strAddMarkUserName":"v14","strAddMarkTime":"v15","strAddMarkRemark":"v16"}],"nVideoCodec":17}})"),
        FilledRow<CGetRecordUrlListCTSReq>("422_record_urls", false,
          R"({"serviceUrl":{"strDomainCode":"v1","strDeviceCode":"v2","strChannelCode":"v3",)"
          R"("strStreamCode":"v4"},"strRecordLocation":"v5","unRecordType":6,"strStartTime":"v7",)"
          R"("strEndTime":"v8","nRecordDomain":9,"nPage":10,"nSize":11,"tokenID":"v12"})"),
        FilledRow<CGetMobileDeviceMediaAddrReq>("584_media_addr", false,
          R"({"strUserTokenID":"v1","strUserName":"v2"})"),
        FilledRow<CGetMobileDeviceMediaAddrReq>("584_media_addr_with_device", true,
          R"({"strUserTokenID":"v1","strUserName":"v2","mobileDeviceInfo":{"m_nType":3,"m_nID":4,)"
          R"("m_strDomainCode":"v5"}})"),
        FilledRow<CGetMobileDeviceMediaAddrRsp>("585_media_addr_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","strIP":"v3","nPort":4,"streamUrl":"v5",)"
          R"("strPassServerIP":"v6","nPassServerPort":7})"),
        FilledRow<CGetRecordDataSizeReq>("4632_data_size", false,
          R"({"recordList":[{"strDomainCode":"v1","unRecordID":2}]})"),
        FilledRow<CGetRecordDataSizeRsp>("4634_data_size_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","unTotalSize":3,)"
          R"("lstRecordSize":[{"strDomainCode":"v4","unRecordID":5,"unDataSize":6}]})"),
        FilledRow<CGetMobileDynamicUrlReq>("4714_user_urls", false,
          R"({"domainCode":"v1","strUserTokenID":"v2","tokenID":"v3"})"),
        FilledRow<CGetMobileDynamicUrlRsp>("4715_user_urls_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","dynamicUrl":"v3"})"),
        FilledRow<CGetMobileDynamicUrlRsp>("4715_user_urls_reply_with_optionals", true,
          R"({"nResultCode":1,"strResultDescribe":"v2","dynamicUrl":"v3","subDynamicUrl":"v4",)"
          R"("desktopDynamicUrl":"v5"})"),
        FilledRow<CGetMeetingURLReq>("54417_meeting_url", false,
          R"({"strMeetingDomainCode":"v1","strUserTokenID":"v2","nMeetingID":3})"),
        FilledRow<CGetMeetingURLRsp>("54419_meeting_url_reply", false,
          R"({"nResultCode":1,"strResultDescribe":"v2","strMeetingDomainCode":"v3","nMeetingID":4,)"
          R"("strMeetingHdUrl":"v5","strMeetingSdUrl":"v6"})"),
        {"window_list_empty", [] { return Json(CWindowList()); },
          R"({"windowsList":[]})"},
        FilledRow<CWindowList>("window_list", false,
          R"({"windowsList":[{"nHwnd":1,"nProcessId":2,"strProcessName":"v3","strWindowText":"v4",)"
          R"("strFilename":"v5"}]})"),
    };
}

// One test for each family, so a failure shows which table it belongs to. The comparison is on the
// text itself, which makes key order and the lack of spaces part of what is checked, not just the
// parsed values.
TEST(QvfFamilyJson, TalkbackTextsAreWrittenByteForByte) { orxtest::ExpectGolden(TalkbackCases()); }
TEST(QvfFamilyJson, MeetingTextsAreWrittenByteForByte) { orxtest::ExpectGolden(MeetingCases()); }
TEST(QvfFamilyJson, TrunkChannelTextsAreWrittenByteForByte) { orxtest::ExpectGolden(TrunkChannelCases()); }
TEST(QvfFamilyJson, AddressTextsAreWrittenByteForByte) { orxtest::ExpectGolden(AddressCases()); }

// Works on the texts of all four tables, so a row added to any of them is also covered here
// without further changes. A new family has to be added to the list in the loop.
TEST(QvfFamilyJson, Python3ParsesEveryTextKeepingKeyOrder)
{
    std::vector<GoldenCase> all;
    // The list holds the table functions themselves. Each call builds a new table that lives until
    // the inner loop ends, so its rows can be moved out instead of copied.
    for (auto family : {TalkbackCases, MeetingCases, TrunkChannelCases, AddressCases})
        for (GoldenCase &c : family())
            all.push_back(std::move(c));
    orxtest::ExpectPythonKeepsTexts(all);
}

// The record's text with its idx-th JSON member left out.
class WithoutVisitor {
public:
    // Borrows the writer: JsonWithout creates and frees it, and the visitor must not outlive it.
    // The skip number counts JSON members from 0 in the order QvfFields visits them.
    WithoutVisitor(SJsonWriter *w, unsigned skip) : m_w(w), m_nSkip(skip) {}
    // Called once for each JSON member of the record. Only members of the record itself can be
    // left out, since a nested object or list is handed on as one piece with all its inner keys.
    template <std::size_t N, class T> void operator()(const char (&key)[N], T &m)
    {
        // The counter moves on for the skipped member too; if it stood still there, the next
        // member would match the skip number again and the rest would be lost. The array length N
        // includes the terminating NUL, so the key is N - 1 characters long.
        if (m_nAt++ != m_nSkip)
            QVF_MSG::detail::JsonWriteMember(key, N - 1, m, m_w);
    }
    // Members that exist only in the binary body are neither written nor counted. Counting them
    // would shift the numbering against the JSON member table that the caller indexes.
    template <class T> void BinaryOnly(T &) {}

private:
    SJsonWriter *m_w;
    unsigned m_nSkip;
    // Starts at 0 and is never reset, so a visitor serves for one pass over one record.
    unsigned m_nAt = 0;
};

// Takes the record by value because the visitor receives members by non-const reference, while the
// caller's filled record is const and used again for the next key.
template <class T> std::string JsonWithout(T rec, unsigned skip)
{
    SJsonWriter *w = create_json_writer();
    // The start and end tokens put the braces around the members; QvfFields supplies only what
    // stands between them.
    json_writer_write_start_token(w);
    WithoutVisitor v(w, skip);
    rec.QvfFields(v);
    json_writer_write_end_token(w);
    // Copies the text by its length before the writer is freed, as the buffer belongs to the
    // writer.
    std::string text(w->text, w->length);
    json_writer_free(w);
    return text;
}

// Drops each key in turn from a full text: a required key fails the decode (logged with the
// record's name, never a value), an optional one does not.
template <class T> void ExpectEveryRequiredKeyRequired()
{
    // Filled with the optionals too, so every member in the table has a key in the text that can
    // be taken out.
    const T full = orxtest::Filled<T>(true);
    // The table's order has to be the visiting order of QvfFields: index i picks both the key to
    // leave out and the entry whose name and optional flag are judged. If the two orders differed,
    // the wrong key would be blamed.
    const auto &members = QVF_MSG::detail::JsonMembers<T>().members;
    // Stays in scope for the whole loop, because the checks below need the log lines of a failed
    // decode.
    orxtest::InterfaceLogOn interfaceLog;
    for (unsigned i = 0; i < members.size(); ++i) {
        // A new capture for each key, so a line logged for an earlier key cannot satisfy the check
        // for this one.
        orxtest::LogCapture log;
        const std::string text = JsonWithout(full, i);
        T rec;
        const int rc = Decode(rec, text);
        const std::string key(members[i].name, members[i].len);
        // The expected result comes from the table: 0 for an optional member, -1 for a required
        // one. With strUserInfo, for example, the decode still succeeds, while a reply without
        // nResultCode must fail.
        EXPECT_EQ(rc, members[i].optional ? 0 : -1) << T::kRecordName << " without " << key;
        // Only failed decodes have to log. The line must give the record's name, so that the
        // failing message can be told from the log alone.
        if (rc != 0) {
            const std::string lines = log.Lines();
            EXPECT_NE(lines.find(std::string("msg type:") + T::kRecordName), std::string::npos) << lines;
            // Strings in a filled record start with v, so a quotation mark followed by v would
            // reveal any quoted value copied into the log.
            EXPECT_EQ(lines.find("\"v"), std::string::npos) << lines; // no value of the text
        }
    }
    // The control case: the same text with nothing removed must decode, which shows that the
    // failures above come from the missing key and not from the filled values.
    T rec;
    EXPECT_EQ(Decode(rec, Json(full)), 0) << T::kRecordName;
}

// Covers replies and notices, the records that arrive from the server. The checks take the keys
// from each record's own member table, so a new member is tested without an edit here, but a new
// reply type has to be added by hand. Keys inside nested objects are not removed by this helper;
// the playback test below does that for one reply.
TEST(QvfFamilyJson, DecodedRepliesAndNoticesFailWithoutAnyRequiredKey)
{
    ExpectEveryRequiredKeyRequired<CStartTalkbackRsp>();
    ExpectEveryRequiredKeyRequired<CNotifyUserJoinTalkback>();
    ExpectEveryRequiredKeyRequired<CJoinTalkbackRsp>();
    ExpectEveryRequiredKeyRequired<CStartMeetingRsp>();
    ExpectEveryRequiredKeyRequired<CNotifyInviteUserJoinMeeting>();
    // This record has both kinds of member: nRecordStatus is optional, so leaving it out must
    // still give 0, while the others follow their own flags.
    ExpectEveryRequiredKeyRequired<CGetMeetingInfoRsp>();
    ExpectEveryRequiredKeyRequired<CMeetingKeepAliveRsp>();
    ExpectEveryRequiredKeyRequired<CGetSpeakRightRsp>();
    ExpectEveryRequiredKeyRequired<CGetTrunkChannelInfoRsp>();
    ExpectEveryRequiredKeyRequired<CGetDynamicUrlSTCRsp>();
    ExpectEveryRequiredKeyRequired<CPlaybackSTCRsp>();
    ExpectEveryRequiredKeyRequired<CGetMobileDeviceMediaAddrRsp>();
    // Another mixed case, where dynamicUrl is required and the sub and desktop addresses may be
    // missing.
    ExpectEveryRequiredKeyRequired<CGetMobileDynamicUrlRsp>();
    ExpectEveryRequiredKeyRequired<CGetMeetingURLRsp>();
}

// A key missing deep inside the reply has to fail the decode as a whole, whether it is missing
// from the detail object or from an element of one of its lists.
TEST(QvfFamilyJson, PlaybackReplyFailsWholeOnAMissingInnerKey)
{
    // The cuts below are literal pieces of this text, numbers included, so they depend on the
    // member order of the record. Adding a member before strPlaybackUrl would turn v6 into v7 and
    // the cut would no longer be found.
    const std::string full = Json(orxtest::Filled<CPlaybackSTCRsp>(false));
    // Each cut takes exactly one comma with it, so the rest stays valid JSON and only the key is
    // missing. The last key of an object loses the comma before it, as with nVideoCodec, and an
    // earlier one the comma after it, as with nID.
    const struct {
        const char *name;
        std::string cut; // removed from the full text
        int rc;
    } cases[] = {
        {"complete", "", 0},
        {"detail_without_url", R"("strPlaybackUrl":"v6",)", -1},
        {"detail_without_codec", R"(,"nVideoCodec":17)", -1},
        {"time_span_without_type", R"(,"unRecordType":10)", -1},
        {"mark_without_remark", R"(,"strAddMarkRemark":"v16")", -1},
        {"mark_without_id", R"("nID":11,)", -1},
    };
    for (const auto &c : cases) {
        std::string text = full;
        if (!c.cut.empty()) {
            const std::size_t at = text.find(c.cut);
            // Catches a cut that no longer matches the text. Without it, the erase at npos would
            // throw, and the message would not name the case.
            ASSERT_NE(at, std::string::npos) << c.name;
            text.erase(at, c.cut.size());
        }
        CPlaybackSTCRsp rsp;
        // Three leftover marks are put in before decoding. If the decoder appended to what it
        // found, the complete text would give four marks instead of the one checked below.
        rsp.playbackUrlInfo.markInfo.resize(3); // stale: every decode starts from a reset record
        EXPECT_EQ(Decode(rsp, text), c.rc) << c.name;
        // The fields are looked at only after a successful decode; nothing is assumed about the
        // record after a failure.
        if (c.rc == 0) {
            EXPECT_EQ(rsp.playbackUrlInfo.markInfo.size(), 1u);
            EXPECT_STREQ(rsp.playbackUrlInfo.playbackTimeInfo[0].strEndTime.c_str(), "v9");
        }
    }
}

TEST(QvfFamilyJson, OptionalsOfDecodedRecords)
{
    // The same record is decoded twice in a row, so the second pass also starts from one that has
    // been used.
    CGetMobileDynamicUrlRsp urls;
    // Required strings may be empty, but their keys must be there; the two optional addresses are
    // left out altogether.
    ASSERT_EQ(Decode(urls, R"({"nResultCode":0,"strResultDescribe":"","dynamicUrl":"rtsp://127.0.0.1/a"})"), 0);
    EXPECT_FALSE(urls.subDynamicUrl.IsPresent());
    EXPECT_FALSE(urls.desktopDynamicUrl.IsPresent());
    // A wrong kind in an optional key is skipped, the rest still read.
    ASSERT_EQ(Decode(urls, R"({"nResultCode":0,"strResultDescribe":"","dynamicUrl":"a",)"
                           R"("subDynamicUrl":{"dynamicUrl":"evil"},"desktopDynamicUrl":"d"})"),
              0);
    // The object under subDynamicUrl contains a key named dynamicUrl. It has to be passed over as
    // a whole: if the inner key were taken for the outer one, the next check would find "evil"
    // instead of "a".
    EXPECT_FALSE(urls.subDynamicUrl.IsPresent());
    EXPECT_STREQ(urls.dynamicUrl.c_str(), "a");
    // This key stands behind the skipped object, so reading it shows that the reader picks up at
    // the right place again.
    EXPECT_STREQ(urls.desktopDynamicUrl.Get().c_str(), "d");

    // Filled without optionals, so nRecordStatus is missing from the text. Decoding must leave it
    // absent and not present with 0; otherwise the second encoding would gain a key and the texts
    // would differ.
    CGetMeetingInfoRsp info = orxtest::Filled<CGetMeetingInfoRsp>(false);
    CGetMeetingInfoRsp back;
    ASSERT_EQ(Decode(back, Json(info)), 0);
    EXPECT_FALSE(back.nRecordStatus.IsPresent());
    EXPECT_EQ(Json(back), Json(info));

    // The booking time is read back from its text.
    CSetPredetermineMeetingReq booking = orxtest::Filled<CSetPredetermineMeetingReq>(true);
    // The text in question is 2024-03-05 09:07:00, so the day and the minute have a leading zero
    // that must not disturb the number: 05 gives 5 and 07 gives 7.
    CSetPredetermineMeetingReq read;
    ASSERT_EQ(Decode(read, Json(booking)), 0);
    EXPECT_EQ(read.dtMeetingStartTime.m_day, 5);
    EXPECT_EQ(read.dtMeetingStartTime.m_minute, 7);
}

// Other users' tokens in carried texts never reach a log line.
TEST(QvfFamilyJson, CarrierLogTextMasksEveryTokenOfTheFamilies)
{
    // Each of these texts carries at least one token key, some at the top level and some inside
    // list elements such as listUser. A record without a token would fail the count at the end of
    // the loop. New messages that carry tokens belong in this list.
    const std::vector<std::string> texts = {
        Json(orxtest::Filled<CNotifyUserJoinTalkback>(true)),
        Json(orxtest::Filled<CNotifyInviteUserJoinMeeting>(true)),
        Json(orxtest::Filled<CGetMeetingInfoRsp>(true)),
        Json(orxtest::Filled<CSetMeetingKeynoteSpeakerReq>(true)),
        Json(orxtest::Filled<CTurnOnOffCameraReq>(true)),
        Json(orxtest::Filled<CGetTrunkChannelInfoRsp>(true)),
        Json(orxtest::Filled<CGetDynamicUrlCTSReq>(true)),
        Json(orxtest::Filled<CGetMobileDynamicUrlReq>(true)),
    };
    for (const std::string &text : texts) {
        // The text is put in the carrier's body as it is, and the log text is then made from the
        // carrier, so masking has to work on the body's characters without knowing which record
        // they came from.
        CKvCommonMsg msg;
        msg.m_strBody.assign(text.data(), static_cast<unsigned>(text.size()));
        const std::string line = QVF_MSG::CommonMsgLogText(msg).c_str();
        // Counts the tokens found in the text, because the inner loops would pass without checking
        // anything if the key patterns stopped matching.
        int tokens = 0;
        // Every key naming a token is followed by the mask, never by its value.
        for (const char *key : {"TokenID\":\"", "tokenID\":\""}) {
            // The search is case-sensitive, so strUserTokenID is found by the first pattern and
            // plain tokenID by the second, and no key is counted twice. After each hit the search
            // goes on from the value, which moves it past the key just handled.
            for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
                // Moves from the key to the opening quotation mark of its value, one character
                // behind the colon.
                at = text.find(':', at) + 1;
                // Takes the value with both quotation marks: for "tokenID":"v5" it is "v5" in
                // quotes. The marks keep v1 from matching inside v12, and since filled values are
                // numbered without repeats, a hit in the log line can only be the token itself.
                const std::string value = text.substr(at, text.find('"', at + 1) - at + 1);
                EXPECT_EQ(line.find(value), std::string::npos) << line;
                ++tokens;
            }
        }
        EXPECT_GT(tokens, 0) << text;
        // The mask must be there as well, so a log text that simply dropped the body would not
        // pass.
        EXPECT_NE(line.find("\"***\""), std::string::npos) << line;
    }
}

// The text is cut at its first three hyphens into domain, device, channel and stream. Whatever
// follows the third hyphen is the stream, further hyphens included, so d1-dev-ch-s1-x-y gives the
// stream s1-x-y.
TEST(QvfServiceUrl, ParsesCodeTexts)
{
    // The logged column marks the texts with exactly one hyphen, where a domain is found but no
    // second hyphen ends the device code. A text without any hyphen gives four empty codes and no
    // log line, and two hyphens are enough to pass quietly even when the codes between them are
    // empty.
    const struct {
        const char *text;
        const char *domain;
        const char *device;
        const char *channel;
        const char *stream;
        bool logged;
    } cases[] = {
        {"", "", "", "", "", false},
        {"no hyphen", "", "", "", "", false},
        {"d1-", "d1", "", "", "", true},
        {"d1-dev", "d1", "", "", "", true}, // one hyphen: the domain only
        {"d1-dev-ch", "d1", "dev", "ch", "", false}, // the channel is kept on the live path
        {"d1-dev-ch-", "d1", "dev", "ch", "", false}, // a playback text with its hyphen appended
        {"d1-dev-ch-s1", "d1", "dev", "ch", "s1", false},
        {"d1-dev-ch-s1-x-y", "d1", "dev", "ch", "s1-x-y", false},
        {"--", "", "", "", "", false},
        {"-a-b-c", "", "a", "b", "c", false},
        {"d1--", "d1", "", "", "", false},
    };
    for (const auto &c : cases) {
        // Made for each case, so the line logged for d1- does not count for a later text that
        // should log nothing.
        orxtest::LogCapture log;
        CServiceUrl url;
        // A leftover stream code must be gone after parsing, even for texts that have no stream
        // part or are empty. Callers can thus reuse a record without mixing old and new codes.
        url.strStreamCode = "stale";
        QVF_MSG::ParseServiceUrl(COrxString(c.text), url);
        // Joins the four codes into one string, so a single failed comparison shows all of them
        // and a code that slipped into its neighbour is easy to see.
        const std::string got = std::string(url.strDomainCode.c_str()) + "|" + url.strDeviceCode.c_str() + "|" +
                                url.strChannelCode.c_str() + "|" + url.strStreamCode.c_str();
        EXPECT_EQ(got, std::string(c.domain) + "|" + c.device + "|" + c.channel + "|" + c.stream) << c.text;
        // Compares two booleans, so a log line that appears where none is expected fails just like
        // a missing one.
        EXPECT_EQ(log.Lines().find("Extract device code failed.") != std::string::npos, c.logged) << c.text;
    }
    // Bytes after a NUL are part of the text; a null pointer is an empty text.
    CServiceUrl url;
    // The seven bytes are a, hyphen, b, NUL, c, hyphen, d. The device code is therefore b, NUL, c
    // with length 3. The length is checked, not the C string, because c_str would seem to end
    // after b.
    QVF_MSG::ParseServiceUrl("a-b\0c-d", 7, url);
    EXPECT_EQ(url.strDeviceCode.length(), 3u);
    EXPECT_STREQ(url.strChannelCode.c_str(), "d");
    // The length of 5 must be ignored when the pointer is null. The record still holds the domain
    // "a" from the call before, so the check also shows that it is cleared.
    QVF_MSG::ParseServiceUrl(nullptr, 5, url);
    EXPECT_EQ(url.strDomainCode.length(), 0u);

    // A request built from a one-hyphen text still carries all four keys.
    CGetDynamicUrlCTSReq req;
    // With one hyphen only the domain is set. The other three codes are written as empty strings
    // and not left out, as the keys of serviceUrl are not optional.
    QVF_MSG::ParseServiceUrl(COrxString("d1-dev"), req.serviceUrl);
    req.tokenID = "t";
    EXPECT_EQ(Json(req), R"({"serviceUrl":{"strDomainCode":"d1","strDeviceCode":"","strChannelCode":"",)"
                         R"("strStreamCode":""},"tokenID":"t"})");
}

// The binary body keeps the request head where the family puts it: in front of the JSON
// members, or behind them for the live-URL and record-list requests.
TEST(QvfFamilyJson, RequestHeadsSitWhereTheFamilyPutsThem)
{
    // The live-URL request has its head behind the JSON members. All its codes are empty and the
    // token is a single character, which keeps the offsets below easy to work out.
    CGetDynamicUrlCTSReq live;
    live.tokenID = "t";
    // The sizes of head and prefix are measured on empty records, so the sums below state only
    // where the parts sit and not how large they are.
    const uint64_t headBytes = QVF_MSG::BinarySize(CReqHead());
    const uint64_t prefixBytes = QVF_MSG::BinarySize(CReqPrefix());
    // The encoder gets only a pointer and no length, so the buffer must be given the full
    // BinarySize first. The same pair of calls is used for each body in this test.
    std::vector<char> body(QVF_MSG::BinarySize(live));
    QVF_MSG::EncodeBinary(live, body.data());
    // After the prefix come four empty codes of four length bytes each, then four length bytes and
    // one character for the token, and the head closes the body.
    ASSERT_EQ(body.size(), prefixBytes + 4 * 4 + 4 + 1 + headBytes);
    EXPECT_EQ(body[prefixBytes + 16 + 4], 't'); // the token right behind the four empty codes
    // The head's 100 sits in its ninth member, counted from the end of the body.
    EXPECT_EQ(body[body.size() - 3 * 4 - 1], 100);

    CQuitMeetingReq quit;
    // Four different bytes, so a swapped or shifted integer shows up both in the last byte of the
    // body and in the decoded value.
    quit.nMeetingID = 0x01020304;
    body.assign(QVF_MSG::BinarySize(quit), 0);
    QVF_MSG::EncodeBinary(quit, body.data());
    // Behind prefix and head stand three empty strings of four length bytes each and the four-byte
    // id.
    EXPECT_EQ(body.size(), prefixBytes + headBytes + 3 * 4 + 4);
    // Here the JSON members come last, so the body ends with the low byte of the id, 04. With the
    // head at the end, as in the live-URL request, the last byte would belong to the head instead.
    EXPECT_EQ(body[body.size() - 1], 4);
    CQuitMeetingReq back;
    ASSERT_EQ(QVF_MSG::DecodeBinary(back, body.data(), static_cast<uint32_t>(body.size())), 0);
    EXPECT_EQ(back.nMeetingID, 0x01020304u);
    // The head was left at its defaults and must come back with its 100, which shows that the
    // decoder reads the head at the same place where the encoder wrote it.
    EXPECT_EQ(back.m_reqHead.m_nValue3, 100);
    // One byte less cuts into the id, and the decoder has to refuse the body rather than accept a
    // partial number.
    EXPECT_EQ(QVF_MSG::DecodeBinary(back, body.data(), static_cast<uint32_t>(body.size() - 1)), -1);

    // A date-time travels as its digits and a terminator.
    CSetPredetermineMeetingReq booking = orxtest::Filled<CSetPredetermineMeetingReq>(false);
    // The body is larger than the previous one, so the buffer is sized again before the encoder
    // writes into it.
    body.assign(QVF_MSG::BinarySize(booking), 0);
    QVF_MSG::EncodeBinary(booking, body.data());
    const std::string bytes(body.begin(), body.end());
    // 2024-03-05 09:07:00 becomes fourteen digits, and with the NUL that makes fifteen bytes. The
    // length is passed explicitly because a string built from the literal alone would stop at the
    // NUL, and the terminator would not be searched for.
    EXPECT_NE(bytes.find(std::string("20240305090700\0", 15)), std::string::npos);
    CSetPredetermineMeetingReq bookingBack;
    ASSERT_EQ(QVF_MSG::DecodeBinary(bookingBack, body.data(), static_cast<uint32_t>(body.size())), 0);
    // Comparing the JSON texts covers all JSON members at once, including the date-time, which has
    // a different form in the binary body.
    EXPECT_EQ(Json(bookingBack), Json(booking));
}

} // namespace

namespace {

// A node's threads still decode while the process exits: the member tables a decode reads stay
// (under the address sanitizer, a table freed among the statics was read after its free).
TEST(QvfRecordJson, ARecordDecodedWhileTheProcessExitsReadsNoFreedTable)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The statement runs in a child process, so its std::exit does not end the test program. The
    // threadsafe style starts the test binary anew for it, so tables made by earlier tests do not
    // exist yet in the child. That matters because the order of registration below only works if
    // the first decode happens after atexit.
    EXPECT_EXIT(
        {
            static std::atomic<long> decoded{0};
            // Registered before the first decode makes the record's table, so it runs after
            // that table's end at the exit: it waits for the thread to decode twice more there.
            std::atexit([] {
                // Exit handlers run in reverse order of registration. Two more decodes are
                // awaited, not one, because the first to finish may have begun before this handler
                // did; the second surely started later and so ran entirely during the exit.
                const long seen = decoded;
                // The wait is limited to five seconds, so the child still ends if the thread gets
                // no further.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (decoded < seen + 2 && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            });
            const std::string text = Json(CStartTalkbackRsp());
            CStartTalkbackRsp first;
            if (Decode(first, text) != 0)
                _exit(2);
            std::thread([text] {
                // Never ends and is never joined: the thread has to be still decoding when the
                // exit handlers run. It works on its own copy of the text and shares only the
                // atomic counter with the other threads.
                for (;;) {
                    // A new record on each pass, so the record's own memory belongs to this thread
                    // alone and the member table is what stays in use during the exit.
                    CStartTalkbackRsp rec;
                    Decode(rec, text);
                    // Raised only after a decode is complete. The main thread waits for the first
                    // such count before it calls std::exit, so the thread is known to be running
                    // by then.
                    ++decoded;
                }
            }).detach();
            while (decoded == 0)
                std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
