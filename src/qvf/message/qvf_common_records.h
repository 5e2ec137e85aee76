// Records every server family shares: the request heads, the result-only reply and the user
// reference object of the "listUser" arrays.
#ifndef QVF_MESSAGE_QVF_COMMON_RECORDS_H_
#define QVF_MESSAGE_QVF_COMMON_RECORDS_H_

#include "qvf/message/qvf_record.h"

#include <cstdint>

// What every server request starts with. JSON never shows it; the SDK leaves it as built.
struct CReqPrefix {
    QVF_RECORD(CReqPrefix)
    int32_t m_nValue1 = 0;
    int32_t m_nValue2 = 0;
    COrxString m_strText;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_nValue1);
        v.BinaryOnly(m_nValue2);
        v.BinaryOnly(m_strText);
    }
};

// The request head of the talk-back, meeting and trunk-channel families. Nobody on this side
// reads it; the gateway passes it through, so only positions and widths matter.
struct CReqHead {
    QVF_RECORD(CReqHead)
    COrxString m_strText1;
    COrxString m_strText2;
    COrxString m_strText3;
    COrxString m_strText4;
    COrxString m_strText5;
    int32_t m_nValue1 = 0;
    int32_t m_nValue2 = 0;
    COrxString m_strText6;
    int32_t m_nValue3 = 100;
    COrxString m_strText7;
    COrxString m_strText8;
    COrxString m_strText9;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_strText1);
        v.BinaryOnly(m_strText2);
        v.BinaryOnly(m_strText3);
        v.BinaryOnly(m_strText4);
        v.BinaryOnly(m_strText5);
        v.BinaryOnly(m_nValue1);
        v.BinaryOnly(m_nValue2);
        v.BinaryOnly(m_strText6);
        v.BinaryOnly(m_nValue3);
        v.BinaryOnly(m_strText7);
        v.BinaryOnly(m_strText8);
        v.BinaryOnly(m_strText9);
    }
};

// The layout of every reply that carries only a result. The trailing pair travels in no
// encoding; it keeps the layout the peers hold.
#define QVF_RESULT_ONLY_MEMBERS                        \
    int32_t nResultCode = 0;                           \
    COrxString strResultDescribe;                      \
    int32_t m_nUnsent = 0;                             \
    COrxString m_strUnsent;                            \
                                                       \
    template <class V> void QvfFields(V &v)            \
    {                                                  \
        v("nResultCode", nResultCode);                 \
        v("strResultDescribe", strResultDescribe);     \
    }

struct CResultRsp {
    QVF_RECORD(CResultRsp)
    QVF_RESULT_ONLY_MEMBERS
};

// A reply of message type msgType with CResultRsp's layout.
#define QVF_RESULT_ONLY_REPLY(Name, msgType) \
    struct Name {                            \
        QVF_MSG_RECORD(Name, msgType)        \
        QVF_RESULT_ONLY_MEMBERS              \
    }

// One element of a "listUser" array: a user named by domain code and account id.
struct CSimpleUserRef {
    QVF_RECORD(CSimpleUserRef)
    COrxString strUserDomainCode;
    COrxString strUserID;

    template <class V> void QvfFields(V &v)
    {
        v("strUserDomainCode", strUserDomainCode);
        v("strUserID", strUserID);
    }
};

#endif // QVF_MESSAGE_QVF_COMMON_RECORDS_H_
