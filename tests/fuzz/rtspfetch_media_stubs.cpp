// Stand-ins for the node around the download's media path in rtspfetch_media_fuzz: no
// configuration (every setting keeps its default), no work root, no service or connection to
// tell (the media object is made without them), no crypto module.
#include <filesystem>
#include <string>

#include "orx/configure/orx_configure.h"
#include "orx/orx_appmanager.h"
#include "orx/orx_comm_func.h"
#include "orx/protocol/rtsp/orx_rtsp_handler.h"
#include "orx/service/orx_service.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_service.h"

COrxConfigure *COrxConfigure::instance() { return nullptr; }
int COrxConfigure::GetOrxProfileInt(const char *, int &) { return -1; }
COrxAppManager *COrxAppManager::Instance() { return nullptr; }
int COrxRtspHandler::SendOrxRtspHandlerMessage(const char *, uint32_t) { return -1; }
int COrxService::SendOrxMessage(COrxMsg *, bool) { return -1; }
void CRtspfetchService::OnMuxerResult(const CMuxerRecord &, int32_t, const char *) {}

namespace ORX {
int OrxRecurMkdir(const std::string &path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return ec ? -1 : 0;
}
} // namespace ORX

namespace QVF_MSG {
COrxMsg *NewRecordMsg(uint64_t, int, short, short, const COrxMsg::COrxMsgAddr &) { return nullptr; }
} // namespace QVF_MSG
