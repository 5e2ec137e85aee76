/*
 * Binds record classes to the domain, device and video channel tables and answers lookups in them.
 * A CDataBaseLoader lookup builds a record and a criterion on the stack, runs PerSelect for a
 * single row or PerSelectEach for a list, and copies the wanted columns into the caller's
 * structure. The lookups work on the database and connection given to the constructor. Records
 * holding a password overwrite it when they are destroyed; the copies handed out are left to the
 * caller.
 */
#include "qel_util/qel_database.h"

#include "orx/log/orx_log.h"
#include "qel_util/LoadDomainCode.h"
#include "qel_util/qel_records.h"

#include <cstring>
#include <memory>

namespace qel {

// Overwrites the characters before emptying the text, because emptying alone may only change the
// length and leave the old bytes in memory. Meant for passwords about to be released.
void WipeText(COrxString &text)
{
    const unsigned len = text.length();
    if (len == 0)
        return;
    // Same length: assign writes over the bytes where they lie (inline or heap block).
    std::unique_ptr<char[]> zeros(new (std::nothrow) char[len]());
    // The allocation does not throw, as this function runs inside destructors. When it yields
    // null, the overwriting is skipped and the text is only emptied.
    if (zeros)
        text.assign(zeros.get(), len);
    text = "";
}

// The base receives the table name and each field its column name. These are plain strings that
// the compiler cannot check against the schema, so a renamed column has to be changed here as
// well.
CDomainDataModel::CDomainDataModel()
    : CQelRecord<CDomainDataModel>("T_DOMAIN_INFO"), m_domainCode("DOMAIN_CODE"), m_domainName("DOMAIN_NAME"),
      m_domainRemark("DOMAIN_REMARK"), m_domainIp("DOMAIN_IP"), m_domainPort("DOMAIN_PORT"),
      m_domainNatIp("DOMAIN_NAT_IP"), m_domainQpfPort("DOMAIN_QPF_PORT"),
      m_parentDomainCode("PARENT_DOMAIN_CODE"), m_isLocalDomain("IS_LOCAL_DOMAIN"), m_domainType("DOMAIN_TYPE"),
      m_domainAccessType("DOMAIN_ACCESS_TYPE"), m_latitude("LATITUDE"), m_longitude("LONGITUDE"),
      m_passWord("PASS_WORD"), m_domainTransportType("DOMAIN_TRANSPORT_TYPE")
{
}

// Works on m_value, the field's own text, since wiping a copy would leave the original bytes.
CDomainDataModel::~CDomainDataModel() { WipeText(m_passWord.m_value); }

CDeviceDataModel::CDeviceDataModel()
    : CQelRecord<CDeviceDataModel>("T_DEVICE_INFO"), m_devId("DEV_ID"), m_devCode("DEV_CODE"),
      m_devName("DEV_NAME"), m_domainCode("DOMAIN_CODE"), m_devUser("DEV_USER"), m_devPasswd("DEV_PASSWD"),
      m_devSn("DEV_SN"), m_devRegPwd("DEV_REG_PWD"), m_version("VERSION"), m_devFormType("DEV_FORM_TYPE"),
      m_devVendorType("DEV_VENDOR_TYPE"), m_devModelType("DEV_MODEL_TYPE"),
      m_devProtocolType("DEV_PROTOCOL_TYPE"), m_transferProtocolType("TRANSFER_PROTOCOL_TYPE"),
      m_devLoginType("DEV_LOGIN_TYPE"), m_maxVideoNum("MAX_VIDEO_NUM"), m_maxAudioInNum("MAX_AUDIO_IN_NUM"),
      m_maxAudioOutNum("MAX_AUDIO_OUT_NUM"), m_maxAlarmInNum("MAX_ALARM_IN_NUM"),
      m_maxAlarmOutNum("MAX_ALARM_OUT_NUM"), m_maxSerialNum("MAX_SERIAL_NUM"), m_videoFormat("VIDEO_FORMAT"),
      m_ipType("IP_TYPE"), m_devIp("DEV_IP"), m_devSubmask("DEV_SUBMASK"), m_devPort("DEV_PORT"),
      m_devGw("DEV_GW"), m_timeType("TIME_TYPE"), m_ntpServerIp("NTP_SERVER_IP"), m_gzrType("GZR_TYPE"),
      m_yqdType("YQD_TYPE"), m_sipDomainCode("SIP_DOMAIN_CODE"), m_eventSubscribe("EVENT_SUBSCRIBE"),
      m_times("TIMES"), m_secondInterval("SECOND_INTERVAL"), m_onlineState("ONLINE_STATE"),
      m_keepAliveYqdNodeId("KEEP_ALIVE_YQD_NODE_ID")
{
}

// Wiping goes field by field, so a further password column in this record needs its own line here.
CDeviceDataModel::~CDeviceDataModel()
{
    WipeText(m_devPasswd.m_value);
    WipeText(m_devRegPwd.m_value);
}

// A narrower view of the table CDeviceDataModel also uses, with just the eight columns
// LoadUserData works with. The protocol type it filters by is not among them, as the criterion
// names its column itself.
CDevUserDataModel::CDevUserDataModel()
    : CQelRecord<CDevUserDataModel>("T_DEVICE_INFO"), m_devIp("DEV_IP"), m_devCode("DEV_CODE"),
      m_domainCode("DOMAIN_CODE"), m_devName("DEV_NAME"), m_devPort("DEV_PORT"), m_devUser("DEV_USER"),
      m_devPasswd("DEV_PASSWD"), m_transferProtocolType("TRANSFER_PROTOCOL_TYPE")
{
}

// LoadUserData keeps such a record for its whole read, so the password it still holds at the end
// is wiped here.
CDevUserDataModel::~CDevUserDataModel() { WipeText(m_devPasswd.m_value); }

// m_devCode ties a channel to its device. m_videoChannelCode and m_token are the two sides of the
// translation done by GetTokenByChanCode and GetChanCodeByToken.
CVideoChannelDataModel::CVideoChannelDataModel()
    : CQelRecord<CVideoChannelDataModel>("T_VIDEO_CHANNEL_INFO"), m_videoChannelCode("VIDEO_CHANNEL_CODE"),
      m_videoChannelName("VIDEO_CHANNEL_NAME"), m_devCode("DEV_CODE"), m_streamNum("STREAM_NUM"),
      m_latitude("LATITUDE"), m_longitude("LONGITUDE"), m_height("HEIGHT"),
      m_videoChannelType("VIDEO_CHANNEL_TYPE"), m_token("TOKEN"), m_position("POSITION"),
      m_configurationToken("CONFIGURATION_TOKEN"), m_priority("PRIORITY"), m_onlineState("ONLINE_STATE")
{
}

// The flag column is compared as text, hence a string criterion holding "1" and not a number.
// PerSelect's result is returned unchanged and nothing is logged, so each caller decides whether a
// missing row is an error: CLoadDataBase reports it, LoadUserData goes on without it.
int SelectLocalDomain(CDomainDataModel &record, COrxDatabase &database, CDBConnection &connection)
{
    CSelectRecordByColumnValueCriterion<COrxString> local(COrxString("1"), "IS_LOCAL_DOMAIN");
    return PerSelect(record, database, connection, &local);
}

} // namespace qel

CDataBaseLoader::CDataBaseLoader(COrxDatabase &database, CDBConnection &connection)
    : m_database(database), m_connection(connection)
{
}

// Assigns nothing: the target goes on working with the database and connection it was built with.
CDataBaseLoader &CDataBaseLoader::operator=(const CDataBaseLoader &) { return *this; }

namespace {

// Gathers the matching devices apart and hands them over only when the whole read went well.
int CollectDevices(COrxDatabase &database, CDBConnection &connection, CSelectCriterion &criterion,
                   std::list<CDevListInfo> &devices)
{
    std::list<CDevListInfo> read;
    qel::CDeviceDataModel record;
    const int rc = PerSelectEach(record, database, connection, &criterion, [&](const qel::CDeviceDataModel &r) {
        // The entry is created in the list first and filled in place, so no temporary CDevListInfo
        // with a password is left behind unwiped.
        read.emplace_back();
        CDevListInfo &info = read.back();
        info.m_strDevCode = r.m_devCode.Value();
        info.m_strDevIP = r.m_devIp.Value();
        info.m_strDevUser = r.m_devUser.Value();
        info.m_strDevPasswd = r.m_devPasswd.Value();
        info.m_nDevPort = r.m_devPort.Value();
    });
    if (rc != 0) {
        ORX_LOG_ERROR("read data from T_DEVICE_INFO table failed .");
        // The entries read before the failure are discarded with the local list, so their
        // passwords are overwritten first. The caller's list has not been touched at this point.
        for (CDevListInfo &info : read)
            qel::WipeText(info.m_strDevPasswd);
        return -1;
    }
    // splice relinks the nodes without copying, so no second copy of a password arises. Entries
    // already in devices stay in front, and calling again with the same list adds the devices once
    // more.
    devices.splice(devices.end(), read);
    return 0;
}

// Rows of one DEV_PROTOCOL_TYPE.
class CDevUserTableSelectCriterion : public CSelectRecordByColumnValueCriterion<int> {
public:
    explicit CDevUserTableSelectCriterion(int protocolType)
        : CSelectRecordByColumnValueCriterion<int>(protocolType, "DEV_PROTOCOL_TYPE")
    {
    }
};

} // namespace

// Selects by YQD_TYPE alone; the overload with nodeId adds NODE_ID to the criterion. Both append
// to devices through CollectDevices.
int CDataBaseLoader::LoadDeviceInfo(std::list<CDevListInfo> &devices, int yqdType)
{
    CSelectRecordByColumnValueCriterion<int> criterion(yqdType, "YQD_TYPE");
    return CollectDevices(m_database, m_connection, criterion, devices);
}

int CDataBaseLoader::LoadDeviceInfo(std::list<CDevListInfo> &devices, int yqdType, int nodeId)
{
    CSelectBy2ColumnValueCriterion<int, int> criterion(yqdType, "YQD_TYPE", nodeId, "NODE_ID");
    return CollectDevices(m_database, m_connection, criterion, devices);
}

// Passing 0 for keyByCode gives one entry per address, with the local domain's device preferred
// where several share it.
int CDataBaseLoader::LoadUserDataByIP(std::map<COrxString, CDevUserInfo> &users, int protocolType)
{
    return LoadUserData(users, protocolType, 0);
}

// Builds one entry per device code or, with keyByCode 0, per address. For a repeated code the
// first row stays. For a repeated address a later row replaces the entry only if it belongs to the
// local domain. With local domain 5, rows of domains 7 and 5 end with the row of 5, and in the
// opposite order the row of 7 is skipped, so 5 stays again. Of two local rows the later one wins.
int CDataBaseLoader::LoadUserData(std::map<COrxString, CDevUserInfo> &users, int protocolType, int keyByCode)
{
    // The map is rebuilt, not extended, unlike the lists of LoadDeviceInfo. Rows go straight into
    // it, so after -1 it may hold part of the devices and its content should not be used.
    users.clear();

    // Without a local domain no row wins by its domain; that is not reported.
    COrxString localDomain;
    {
        // The record lives only in this block, so its destructor wipes the domain's password
        // before the device read begins.
        qel::CDomainDataModel domain;
        if (qel::SelectLocalDomain(domain, m_database, m_connection) == 0)
            localDomain = domain.m_domainCode.Value();
    }

    CDevUserTableSelectCriterion byProtocol(protocolType);
    qel::CDevUserDataModel record;
    // A protocolType of -1 means no filter: null is passed in place of the criterion.
    const int rc = PerSelectEach(record, m_database, m_connection, protocolType == -1 ? nullptr : &byProtocol,
                                 [&](const qel::CDevUserDataModel &r) {
                                     const COrxString &key = keyByCode ? r.m_devCode.Value() : r.m_devIp.Value();
                                     auto found = users.find(key);
                                     // Leaves the existing entry alone, unless the key is an
                                     // address and this row is from the local domain.
                                     if (found != users.end() &&
                                         (keyByCode || !(r.m_domainCode.Value() == localDomain)))
                                         return;
                                     // Creates the entry or returns the one to be replaced. Each
                                     // field set below is overwritten, so the result never mixes
                                     // two rows; a field added to CDevUserInfo must be set here
                                     // too.
                                     CDevUserInfo &info = users[key];
                                     info.m_strDevIP = r.m_devIp.Value();
                                     info.m_strDevCode = r.m_devCode.Value();
                                     info.m_strDevName = r.m_devName.Value();
                                     info.m_nDevPort = r.m_devPort.Value();
                                     info.m_strDevUser = r.m_devUser.Value();
                                     info.m_strDevPasswd = r.m_devPasswd.Value();
                                     info.m_nTransferProtocolType = r.m_transferProtocolType.Value();
                                 });
    if (rc != 0) {
        ORX_LOG_ERROR("read data from T_DEVICE_INFO table failed .");
        return -1;
    }
    return 0;
}

// device is written only after a successful read and keeps its old content on -1. Nothing is
// logged here, so a caller that wants a report has to make it.
int CDataBaseLoader::GetDevInfo(const COrxString &devCode, CDevice &device)
{
    qel::CDeviceDataModel record;
    CSelectRecordByColumnValueCriterion<COrxString> criterion(devCode, "DEV_CODE");
    if (PerSelect(record, m_database, m_connection, &criterion) != 0)
        return -1;
    device.m_strDevUser = record.m_devUser.Value();
    device.m_strDevPasswd = record.m_devPasswd.Value();
    device.m_strDevIP = record.m_devIp.Value();
    device.m_nDevPort = record.m_devPort.Value();
    return 0;
}

int CDataBaseLoader::GetTokenByChanCode(const COrxString &chanCode, COrxString &token)
{
    qel::CVideoChannelDataModel record;
    CSelectRecordByColumnValueCriterion<COrxString> criterion(chanCode, "VIDEO_CHANNEL_CODE");
    if (PerSelect(record, m_database, m_connection, &criterion) != 0) {
        ORX_LOG_ERROR("select video token by channel code:%s failed", chanCode.c_str());
        return -1;
    }
    // Reached only with a row, so a failed lookup leaves the caller's token as it was.
    token = record.m_token.Value();
    return 0;
}

// The reverse of GetTokenByChanCode, but it takes the device code along with the token. chanCode
// is replaced only on success.
int CDataBaseLoader::GetChanCodeByToken(const COrxString &devCode, const COrxString &token, COrxString &chanCode)
{
    qel::CVideoChannelDataModel record;
    CSelectBy2ColumnValueCriterion<COrxString, COrxString> criterion(devCode, "DEV_CODE", token, "TOKEN");
    if (PerSelect(record, m_database, m_connection, &criterion) != 0) {
        ORX_LOG_ERROR("select video token by channel code:%s failed", chanCode.c_str());
        return -1;
    }
    chanCode = record.m_videoChannelCode.Value();
    return 0;
}

// Unlike LoadUserDataByIP, this has no preference for the local domain when several devices share
// the address.
int CDataBaseLoader::GetDevCodeByIp(COrxString &devCode, const COrxString &ip)
{
    qel::CDeviceDataModel record;
    CSelectRecordByColumnValueCriterion<COrxString> criterion(ip, "DEV_IP");
    if (PerSelect(record, m_database, m_connection, &criterion) != 0)
        return -1;
    devCode = record.m_devCode.Value();
    return 0;
}

// The device row is read only to make sure the device exists; no column of it goes into url, which
// receives the given device code and the local domain code.
int CDataBaseLoader::GetServiceUrl(const COrxString &devCode, CServiceUrl &url)
{
    qel::CDeviceDataModel record;
    CSelectRecordByColumnValueCriterion<COrxString> criterion(devCode, "DEV_CODE");
    if (PerSelect(record, m_database, m_connection, &criterion) != 0) {
        ORX_LOG_ERROR("Select device failed ,device code is %s", devCode.c_str());
        return -1;
    }
    url.strDeviceCode = devCode;
    CLoadDataBase domain;
    // The result code is not needed: a failed read empties the text, so the test below catches
    // both that and a local row whose code is empty. By then url already carries the device code,
    // so it counts only when 0 is returned.
    domain.GetLocalDomainCode(url.strDomainCode, m_database, m_connection);
    if (url.strDomainCode.empty()) {
        ORX_LOG_ERROR("Get local domain code failed!");
        return -1;
    }
    return 0;
}
