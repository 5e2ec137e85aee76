// Devices and channels of a site database (T_DEVICE_INFO, T_VIDEO_CHANNEL_INFO), read through
// the platform's persistence steps on a database and connection that the caller opened and
// keeps open for the loader's life. Calls on one loader share its connection: one thread at
// a time. Results are copied into plain records the caller owns; they carry device log-in
// names and passwords, which the loader never logs.
#ifndef QEL_UTIL_QEL_DATABASE_H_
#define QEL_UTIL_QEL_DATABASE_H_

#include "qel_util/qel_util_export.h"

#include "orx/base/orx_string.h"
#include "orx/db/orx_db.h"
#include "qvf/message/qvf_media_msg.h"

#include <cstdint>
#include <list>
#include <map>

struct CDevListInfo {
    COrxString m_strDevCode;
    COrxString m_strDevIP;
    COrxString m_strDevUser;
    COrxString m_strDevPasswd;
    int32_t m_nDevPort = 0;
};

struct CDevUserInfo {
    COrxString m_strDevIP;
    COrxString m_strDevCode;
    COrxString m_strDevName;
    int32_t m_nDevPort = 0;
    COrxString m_strDevUser;
    COrxString m_strDevPasswd;
    int32_t m_nTransferProtocolType = 0;
    int32_t m_nReserved = 0; // not filled by the loader
};

// A device record of the integration server, with only the members the loader sets.
struct CDevice {
    COrxString m_strDevUser;
    COrxString m_strDevPasswd;
    COrxString m_strDevIP;
    int32_t m_nDevPort = 0;
};

class QEL_UTIL_API CDataBaseLoader {
public:
    CDataBaseLoader(COrxDatabase &database, CDBConnection &connection);
    // Keeps its own references.
    CDataBaseLoader &operator=(const CDataBaseLoader &other);

    // Appends the devices whose YQD_TYPE (and NODE_ID) match, in result order: 0, or -1 with
    // the list unchanged.
    int LoadDeviceInfo(std::list<CDevListInfo> &devices, int yqdType);
    int LoadDeviceInfo(std::list<CDevListInfo> &devices, int yqdType, int nodeId);

    // Fills the map (emptied first) keyed by DEV_IP with every device (protocol type -1) or
    // those of one DEV_PROTOCOL_TYPE; of several devices on one address a row of the local
    // domain wins. 0, or -1.
    int LoadUserDataByIP(std::map<COrxString, CDevUserInfo> &users, int protocolType);

    // Single look-ups: 0, or -1 (no row or a failed read) with the out values untouched.
    int GetDevInfo(const COrxString &devCode, CDevice &device);
    int GetTokenByChanCode(const COrxString &chanCode, COrxString &token);
    int GetChanCodeByToken(const COrxString &devCode, const COrxString &token, COrxString &chanCode);
    int GetDevCodeByIp(COrxString &devCode, const COrxString &ip);
    // The device's code and the local domain code into url: 0, or -1.
    int GetServiceUrl(const COrxString &devCode, CServiceUrl &url);

private:
    friend struct CDataBaseLoaderTestAccess;

    // keyByCode non-zero: keyed by DEV_CODE, the first row of a code stays; 0: keyed by DEV_IP.
    int LoadUserData(std::map<COrxString, CDevUserInfo> &users, int protocolType, int keyByCode);

    COrxDatabase &m_database;
    CDBConnection &m_connection;
};

#endif
