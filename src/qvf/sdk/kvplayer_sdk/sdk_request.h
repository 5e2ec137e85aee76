// What the facade's request families share: one server request record sent as JSON through
// the carrier, and the logged-in user as the requester the catalogue's fill functions take.
#ifndef QVF_SDK_KVPLAYER_SDK_SDK_REQUEST_H_
#define QVF_SDK_KVPLAYER_SDK_SDK_REQUEST_H_

#include "qvf/message/qvf_record.h"
#include "qvf/message/qvf_sdk_fill.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

namespace kvsdk {

// The record under the caller's number: 0 when handed over, -1 otherwise. A record that does
// not encode goes out as an empty text, as the server answers that with an error.
template <class T>
int SendServerRequest(CKvPlayerSdk &sdk, int seqNo, const T &req)
{
    COrxString json;
    if (EncodeMsgToJson(req, json) != 0)
        json = "";
    return sdk.SendNetworkMessage(T::kMsgType, seqNo, json.c_str()) == 0 ? 0 : -1;
}

inline QVF_MSG::SRequester Requester(const CUserBaseInfo &user)
{
    QVF_MSG::SRequester from;
    from.strDomainCode = user.m_strUserDomainCode.c_str();
    from.strTokenID = user.m_strUserTokenID.c_str();
    from.strUserName = user.m_strUserName.c_str();
    return from;
}

// A text argument; null counts as empty.
inline const char *TextArg(const char *text) { return text ? text : ""; }

} // namespace kvsdk

#endif // QVF_SDK_KVPLAYER_SDK_SDK_REQUEST_H_
