// The row records of the site tables, inside qel_util only. Each lists its columns once, in
// SELECT order, through Fields(); the persistence steps (bind, read, reset) come from that
// one list, so they cannot drift apart. A record starts with empty texts and zeros; a NULL
// text column keeps the empty text, a NULL number reads 0.
//
// DEV_USER, DEV_PASSWD and PASS_WORD are copied out to the callers, who need them, but they
// never reach a log line; the records overwrite their password texts when destroyed.
#ifndef QEL_UTIL_QEL_RECORDS_H_
#define QEL_UTIL_QEL_RECORDS_H_

#include "orx/base/orx_string.h"
#include "orx/db/per/persistence.h"

#include <cstdint>

namespace qel {

// Overwrites the text's bytes in place, then empties it.
void WipeText(COrxString &text);

// The record steps PerSelect and PerSelectEach call, over the record's Fields().
template <class R>
struct CQelRecord : CPerRecord<R> {
    explicit CQelRecord(const char *tableName) : CPerRecord<R>(tableName) {}

    int BindSelect(CPerSelect &helper)
    {
        return Self().Fields([&](auto &...f) { return PerBindSelectFields(helper, f...); });
    }
    int PerBind(CDBReader &reader)
    {
        return Self().Fields([&](auto &...f) { return PerBindFields(reader, f...); });
    }
    void PerReset()
    {
        Self().Fields([](auto &...f) {
            (ResetValue(f.m_value), ...);
            return 0;
        });
    }

private:
    R &Self() { return static_cast<R &>(*this); }
    static void ResetValue(COrxString &v) { v = ""; }
    template <class T>
    static void ResetValue(T &v) { v = T(); }
};

class CDomainDataModel : public CQelRecord<CDomainDataModel> {
public:
    CDomainDataModel();
    ~CDomainDataModel();
    CDomainDataModel(const CDomainDataModel &) = delete;
    CDomainDataModel &operator=(const CDomainDataModel &) = delete;

    template <class F>
    int Fields(F f)
    {
        return f(m_domainCode, m_domainName, m_domainRemark, m_domainIp, m_domainPort, m_domainNatIp,
                 m_domainQpfPort, m_parentDomainCode, m_isLocalDomain, m_domainType, m_domainAccessType,
                 m_latitude, m_longitude, m_passWord, m_domainTransportType);
    }

    CPerColumn<COrxString> m_domainCode;
    CPerColumn<COrxString> m_domainName;
    CPerColumn<COrxString> m_domainRemark;
    CPerColumn<COrxString> m_domainIp;
    CPerColumn<int32_t> m_domainPort;
    CPerColumn<COrxString> m_domainNatIp;
    CPerColumn<int32_t> m_domainQpfPort;
    CPerColumn<COrxString> m_parentDomainCode;
    CPerColumn<int32_t> m_isLocalDomain;
    CPerColumn<int32_t> m_domainType;
    CPerColumn<int32_t> m_domainAccessType;
    CPerColumn<double> m_latitude;
    CPerColumn<double> m_longitude;
    CPerColumn<COrxString> m_passWord;
    CPerColumn<int32_t> m_domainTransportType;
};

class CDeviceDataModel : public CQelRecord<CDeviceDataModel> {
public:
    CDeviceDataModel();
    ~CDeviceDataModel();
    CDeviceDataModel(const CDeviceDataModel &) = delete;
    CDeviceDataModel &operator=(const CDeviceDataModel &) = delete;

    template <class F>
    int Fields(F f)
    {
        return f(m_devId, m_devCode, m_devName, m_domainCode, m_devUser, m_devPasswd, m_devSn, m_devRegPwd,
                 m_version, m_devFormType, m_devVendorType, m_devModelType, m_devProtocolType,
                 m_transferProtocolType, m_devLoginType, m_maxVideoNum, m_maxAudioInNum, m_maxAudioOutNum,
                 m_maxAlarmInNum, m_maxAlarmOutNum, m_maxSerialNum, m_videoFormat, m_ipType, m_devIp,
                 m_devSubmask, m_devPort, m_devGw, m_timeType, m_ntpServerIp, m_gzrType, m_yqdType,
                 m_sipDomainCode, m_eventSubscribe, m_times, m_secondInterval, m_onlineState,
                 m_keepAliveYqdNodeId);
    }

    CPerColumn<int32_t> m_devId;
    CPerColumn<COrxString> m_devCode;
    CPerColumn<COrxString> m_devName;
    CPerColumn<COrxString> m_domainCode;
    CPerColumn<COrxString> m_devUser;
    CPerColumn<COrxString> m_devPasswd;
    CPerColumn<COrxString> m_devSn;
    CPerColumn<COrxString> m_devRegPwd;
    CPerColumn<COrxString> m_version;
    CPerColumn<int32_t> m_devFormType;
    CPerColumn<COrxString> m_devVendorType;
    CPerColumn<COrxString> m_devModelType;
    CPerColumn<int32_t> m_devProtocolType;
    CPerColumn<int32_t> m_transferProtocolType;
    CPerColumn<int32_t> m_devLoginType;
    CPerColumn<int32_t> m_maxVideoNum;
    CPerColumn<int32_t> m_maxAudioInNum;
    CPerColumn<int32_t> m_maxAudioOutNum;
    CPerColumn<int32_t> m_maxAlarmInNum;
    CPerColumn<int32_t> m_maxAlarmOutNum;
    CPerColumn<int32_t> m_maxSerialNum;
    CPerColumn<int32_t> m_videoFormat;
    CPerColumn<int32_t> m_ipType;
    CPerColumn<COrxString> m_devIp;
    CPerColumn<COrxString> m_devSubmask;
    CPerColumn<int32_t> m_devPort;
    CPerColumn<COrxString> m_devGw;
    CPerColumn<int32_t> m_timeType;
    CPerColumn<COrxString> m_ntpServerIp;
    CPerColumn<int16_t> m_gzrType;
    CPerColumn<int16_t> m_yqdType;
    CPerColumn<COrxString> m_sipDomainCode;
    CPerColumn<int16_t> m_eventSubscribe;
    CPerColumn<int32_t> m_times;
    CPerColumn<int32_t> m_secondInterval;
    CPerColumn<int32_t> m_onlineState;
    CPerColumn<int32_t> m_keepAliveYqdNodeId;
};

// The device log-in part of a T_DEVICE_INFO row.
class CDevUserDataModel : public CQelRecord<CDevUserDataModel> {
public:
    CDevUserDataModel();
    ~CDevUserDataModel();
    CDevUserDataModel(const CDevUserDataModel &) = delete;
    CDevUserDataModel &operator=(const CDevUserDataModel &) = delete;

    template <class F>
    int Fields(F f)
    {
        return f(m_devIp, m_devCode, m_domainCode, m_devName, m_devPort, m_devUser, m_devPasswd,
                 m_transferProtocolType);
    }

    CPerColumn<COrxString> m_devIp;
    CPerColumn<COrxString> m_devCode;
    CPerColumn<COrxString> m_domainCode;
    CPerColumn<COrxString> m_devName;
    CPerColumn<int32_t> m_devPort;
    CPerColumn<COrxString> m_devUser;
    CPerColumn<COrxString> m_devPasswd;
    CPerColumn<int32_t> m_transferProtocolType;
};

class CVideoChannelDataModel : public CQelRecord<CVideoChannelDataModel> {
public:
    CVideoChannelDataModel();
    CVideoChannelDataModel(const CVideoChannelDataModel &) = delete;
    CVideoChannelDataModel &operator=(const CVideoChannelDataModel &) = delete;

    template <class F>
    int Fields(F f)
    {
        return f(m_videoChannelCode, m_videoChannelName, m_devCode, m_streamNum, m_latitude, m_longitude,
                 m_height, m_videoChannelType, m_token, m_position, m_configurationToken, m_priority,
                 m_onlineState);
    }

    CPerColumn<COrxString> m_videoChannelCode;
    CPerColumn<COrxString> m_videoChannelName;
    CPerColumn<COrxString> m_devCode;
    CPerColumn<int32_t> m_streamNum;
    CPerColumn<double> m_latitude;
    CPerColumn<double> m_longitude;
    CPerColumn<double> m_height;
    CPerColumn<int32_t> m_videoChannelType;
    CPerColumn<COrxString> m_token;
    CPerColumn<COrxString> m_position;
    CPerColumn<COrxString> m_configurationToken;
    CPerColumn<int32_t> m_priority;
    CPerColumn<int32_t> m_onlineState;
};

// Selects the local row of T_DOMAIN_INFO (IS_LOCAL_DOMAIN = "1") into record: PerSelect's
// result (0 read, 1 no local row, -1 failure, logged by the persistence step). Logs nothing
// of its own.
int SelectLocalDomain(CDomainDataModel &record, COrxDatabase &database, CDBConnection &connection);

} // namespace qel

#endif
