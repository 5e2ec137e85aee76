// Stand-ins for what the SDK facade asks of a running node and of its system helpers: the fuzz
// target runs the facade's message handling with no node, no chains, no store.
#include "qvf/lib/common/sdk_db_operator.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_internal.h"
#include "qvf/sdk/kvplayer_sdk/syscaller_win32.h"

namespace kvsdk {

bool CaptureChainRuns(int) { return false; }
bool StopCaptureChain(int) { return true; }
bool SetCaptureChainProperty(int, uint32_t, uint32_t, uint32_t) { return false; }
bool RegisterCaptureChain(const CStartAVCaptureReq &, short) { return false; }
void SendCaptureNotice(void *, int) {}
void StopSdkTask(CTTask *) {}

} // namespace kvsdk

CKvPlayerSdk *CKvPlayerSdk::Create(bool &settled)
{
    settled = true;
    return nullptr;
}

CSysCaller::~CSysCaller() {}
bool CSysCaller::GetMac(char *) { return false; }
std::string CSysCaller::GetOsdFilter(const std::string &osd) { return osd; }

CSdkDbOperator::~CSdkDbOperator() {}
int CSdkDbOperator::SetOrxParamConfig(const char *, const char *) { return -1; }
int CSdkDbOperator::AddUserDataEx(const char *, const char *, const char *) { return -1; }
int CSdkDbOperator::SetUserDataEx(const char *, const char *, const char *) { return -1; }
std::string CSdkDbOperator::GetUserDataEx(const char *) { return std::string(); }
std::string CSdkDbOperator::GetUserDataValue(const char *) { return std::string(); }
int CSdkDbOperator::ModifyUserDataEx(long, const char *, const char *) { return -1; }
int CSdkDbOperator::DelUserDataExByUserkey(const char *) { return -1; }
int CSdkDbOperator::DelUserDataEx(long) { return -1; }
