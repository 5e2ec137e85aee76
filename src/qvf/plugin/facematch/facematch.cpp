/*
 * Runs face matching as a message-queue task. An enabling request stores the settings, reloads the
 * black list and creates the processor if there is none; frame messages then drive the passes. In
 * a pass, each listed face goes to the processor, which calls back into this object before
 * returning; the callback compares the feature with the whole black list and, for each match,
 * saves a snapshot if a folder is set and sends an alarm. m_pCurFrame carries the frame from the
 * pass to the callback and is null outside a pass.
 */
#include "qvf/plugin/facematch/facematch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "orx/codec/orx_codec/orx_datetime.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/avcommon/ffmpeg_mgr.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/facematch/black_list_file.h"

namespace {

// Read only when a processor is created, so a change leaves an existing processor in place.
std::atomic<CFacematch::ProcessorMaker> g_processorMaker{nullptr};

IFaceFeatureProcessor *MakeKitProcessor() { return new CWinFaceFeatureProcessor; }

// Makes every missing folder of path (the last one included) with mode 0700.
bool MakeFolders(const std::string &path)
{
    std::string part;
    // Runs one step past the end so that the last folder is made too: "/a/b" makes "/a", then
    // "/a/b". The empty prefix before a leading slash is skipped.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty() && part != "/" && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
        if (i < path.size())
            part += path[i];
    }
    // mkdir also reports EEXIST for a plain file, so the finished path is checked to be a
    // directory.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void CFacematch::SetProcessorMaker(ProcessorMaker maker) { g_processorMaker.store(maker); }

CFacematch::CFacematch() = default;

CFacematch::~CFacematch()
{
    // Covers a task destroyed without OnExit; after OnExit both calls find nothing left to do.
    ReleaseBlackList();
    DropProcessor();
}

int CFacematch::OnInit()
{
    if (COrxMqThreadTask::OnInit() != 0) {
        ORX_LOG_ERROR("CFacematch service init failed!");
        return -1;
    }
    CFFmpegMgr::instance()->AvRegisterAll();
    return 0;
}

int CFacematch::OnExit()
{
    ReleaseBlackList();
    DropProcessor();
    return COrxMqThreadTask::OnExit();
}

// Deletes the processor, so a custom maker must return an object created with new and give up its
// ownership.
void CFacematch::DropProcessor()
{
    if (!m_pProcessor)
        return;
    m_pProcessor->UnInit();
    delete m_pProcessor;
    m_pProcessor = nullptr;
}

// ---------------------------------------------------------------- requests

int CFacematch::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return 0;
    // Whatever task id the sender put in the request, it is dispatched under this task's own id.
    if (msg->GetMsgType() == CEnableFaceProcessReq::kMsgType) {
        COrxMsgAddr dest = msg->GetDesMsgAddr();
        dest.SetTaskID(GetTaskID());
        msg->SetDesMsgAddr(dest);
    }
    return QVF_MSG::ServeOrxMsg<CEnableFaceProcessReq>(
        msg, [&](auto &rec) { return OnOrxService(rec, msg->GetSrcMsgAddr()); });
}

int CFacematch::OnOrxService(CEnableFaceProcessReq &req, const COrxMsgAddr &)
{
    COrxMsgAddr receiver;  // this node
    receiver.SetTaskType(static_cast<short>(CEnableFaceProcessReq::TaskTypeOf(req.m_nAlarmReceiver)));
    receiver.SetTaskID(static_cast<short>(CEnableFaceProcessReq::TaskIdOf(req.m_nAlarmReceiver)));
    // Stored before the enable check, so a disabling request replaces the receiver too.
    m_alarmReceiver = receiver;
    // Disabling keeps the interval, folder and black list. Without a processor, frames are
    // released with no extraction.
    if (!req.m_bEnable) {
        DropProcessor();
        return 0;
    }
    m_nInterval = static_cast<uint32_t>(req.m_nParam);
    m_strSnapshotPath.assign(req.m_strSnapshotPath.c_str(), req.m_strSnapshotPath.length());
    // SaveSnapshot appends the file name directly and cuts the last character to get the folder,
    // so a path such as "/snap" must become "/snap/". An empty path stays empty and means no
    // snapshots.
    if (!m_strSnapshotPath.empty() && m_strSnapshotPath.back() != '\\' && m_strSnapshotPath.back() != '/')
        m_strSnapshotPath += '/';
    // ReadBlackList appends, so the old entries must go first or they would be kept twice.
    ReleaseBlackList();
    ReadBlackList(req.m_lstBlackList);
    if (m_pProcessor)
        return 0;
    // A failure is only logged: the request still returns 0, and extraction waits for another
    // enabling request to create a processor.
    if (!CreateFaceFeatureProcessor())
        ORX_LOG_ERROR("Create Face Feature Processor Failed!!!");
    return 0;
}

bool CFacematch::CreateFaceFeatureProcessor()
{
    const ProcessorMaker maker = g_processorMaker.load();
    IFaceFeatureProcessor *p = maker ? maker() : MakeKitProcessor();
    if (!p)
        return false;
    if (!p->Init()) {
        // A failed Init may leave something behind, as the kit's processor does with its work
        // buffer.
        p->UnInit();
        delete p;
        return false;
    }
    p->SetDataCallback(this);
    m_pProcessor = p;
    return true;
}

void CFacematch::ReadBlackList(const std::vector<CFaceGroupItem> &list)
{
    for (const CFaceGroupItem &item : list) {
        const char *path = item.m_strSecond.c_str();
        struct stat st;
        // The stat result serves the trace only; whether the file is used depends on fopen below.
        if (::stat(path, &st) != 0)
            tbaisc_printf(TBASIC_TRACE_LEVEL, "#file %s not exist", path);
        else
            tbaisc_printf(TBASIC_TRACE_LEVEL, "#file size %u, %s", static_cast<unsigned>(st.st_size), path);
        std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path, "rb"), &std::fclose);
        if (!file)
            continue;
        std::vector<facematch::SBlackListRecord> records;
        const facematch::SBlackListResult r = facematch::ReadBlackListFile(file.get(), records);
        // Only a version mismatch skips the file. A DAMAGED end goes on to the loop below, which
        // keeps the whole records read before the damage.
        if (r.end == facematch::EBlackListEnd::VERSION_MISMATCH) {
            ORX_LOG_WARNING("black list file version %s not match %s !!!", r.strVersion.c_str(),
                            facematch::kBlackListVersion);
            continue;
        }
        for (facematch::SBlackListRecord &rec : records) {
            SBlackListFace face;
            // The file holds no group code, so each record takes the one of its request item.
            face.m_strGroupCode = item.m_strFirst;
            face.m_strPicCode.assign(rec.strPicCode.data(), static_cast<unsigned>(rec.strPicCode.size()));
            face.m_strPersonCode.assign(rec.strPersonCode.data(), static_cast<unsigned>(rec.strPersonCode.size()));
            face.m_vecFeature = std::move(rec.vecFeature);
            m_vecBlackList.push_back(std::move(face));
        }
    }
    tbaisc_printf(TBASIC_TRACE_LEVEL, "Read faces from blank list, count %u, blacklist size %u",
                  static_cast<unsigned>(m_vecBlackList.size()), static_cast<unsigned>(list.size()));
    ORX_LOG_INFO("Read faces from blank list, count %u, blacklist size %u", static_cast<unsigned>(m_vecBlackList.size()),
                 static_cast<unsigned>(list.size()));
}

void CFacematch::ReleaseBlackList() { m_vecBlackList.clear(); }

// ---------------------------------------------------------------- frames

int CFacematch::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (!msg || msg->GetMsgType() != MSG_FACE_FRAME)
        return COrxMqThreadTask::OnCtrlMsg(msg);
    OnFaceFrame(static_cast<CYUVFrame *>(msg->GetData()));
    return 0;
}

void CFacematch::FreeLeftBlock(const COrxMsgBlock &block)
{
    // Such a frame never reached OnFaceFrame, so its reference is dropped here, and the base class
    // does not see the block.
    if (block.GetBlockType() == EN_ASYNC_CTRL_MSG_BLOCK && block.GetMsgType() == MSG_FACE_FRAME) {
        if (auto *frame = static_cast<CYUVFrame *>(block.GetData()))
            frame->Release();
        return;
    }
    COrxMqThreadTask::FreeLeftBlock(block);
}

void CFacematch::OnFaceFrame(CYUVFrame *frame)
{
    if (!frame)
        return;
    // Nothing clears this flag, so after ServiceDeactive frames are discarded even if a new
    // enabling request arrives.
    if (m_bDeactive.load()) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "DiscardYUV");
        frame->Release();
        return;
    }
    const uint32_t now = TuGetTickCount();
    // A last tick of 0 means no pass yet, so the first frame is taken at once. With an interval of
    // 500 and a last pass at tick 10000, a frame at 10400 is released and one at 10500 is taken.
    if (m_nLastExtract != 0 && TuTickElapsed(now, m_nLastExtract) < m_nInterval) {
        frame->Release();
        return;
    }
    tbasic_set_system_property(PROP_FACE_PASS, 1);
    if (m_pProcessor && !m_vecBlackList.empty()) {
        // Set only when a pass can extract, so frames that arrive before the setup is complete do
        // not use up the interval.
        m_nLastExtract = now;
        m_pCurFrame = frame;
        // Only the capture service's face frames carry a face list.
        const std::vector<SFaceInfo> faces =
            frame->IsExternal() ? static_cast<CFaceFrame *>(frame)->m_vecFaces : std::vector<SFaceInfo>();
        for (const SFaceInfo &face : faces) {
            tbaisc_printf(TBASIC_TRACE_LEVEL, "Extract face, %d, %d, %d, %d", face.nLeft, face.nTop, face.nRight,
                          face.nBottom);
            m_pProcessor->ExtractFeature(frame, face);
        }
        // Cleared before the release below, since the pointer holds no reference of its own.
        m_pCurFrame = nullptr;
    }
    frame->Release();
    tbasic_set_system_property(PROP_FACE_PASS, 0);
}

// ---------------------------------------------------------------- matches

void CFacematch::SnapshotSize(uint32_t &w, uint32_t &h)
{
    if (w <= SNAPSHOT_MAX_SIDE && h <= SNAPSHOT_MAX_SIDE)
        return;
    // The shorter side is computed first, while the longer one still has its old value: 1920x1080
    // gives 1080 * 640 / 1920 = 360, so 640x360. Smaller pictures are never enlarged.
    if (w > h) {
        h = h * SNAPSHOT_MAX_SIDE / w;
        w = SNAPSHOT_MAX_SIDE;
    } else {
        w = w * SNAPSHOT_MAX_SIDE / h;
        h = SNAPSHOT_MAX_SIDE;
    }
}

std::string CFacematch::SafeNameCode(const std::string &code)
{
    std::string out = code;
    for (char &c : out) {
        // Explicit ranges do not depend on the locale. Replacement is per byte, so the length
        // stays the same: "a/b.1" becomes "a_b_1".
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-';
        if (!keep)
            c = '_';
    }
    return out;
}

std::string CFacematch::SaveSnapshot(const SBlackListFace &face, int similarity, const std::string &detectTime)
{
    const std::string name = SafeNameCode(face.m_strGroupCode.c_str()) + "_" + SafeNameCode(face.m_strPersonCode.c_str()) +
                             "_" + SafeNameCode(face.m_strPicCode.c_str()) + "_s" + std::to_string(similarity) + "_" +
                             detectTime + ".jpg";
    const std::string path = m_strSnapshotPath + name;
    // The name must stay a single entry of the folder.
    if (name.find('/') != std::string::npos || !m_pCurFrame)
        return path;
    // Drops the separator that the enabling request ensured. A folder of "/" becomes empty here
    // and needs no making.
    const std::string folder = m_strSnapshotPath.substr(0, m_strSnapshotPath.size() - 1);
    if (!folder.empty() && !MakeFolders(folder))
        ORX_LOG_WARNING("face snapshot folder %s cannot be made", folder.c_str());
    // Pictures of people: readable by the owner only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The file is first created empty with its final mode, then the JPEG writer is given its path.
    // fchmod covers a file that already existed, whose mode open leaves alone. If open fails, as
    // O_NOFOLLOW makes it do on a symbolic link, no picture is written.
    if (fd >= 0) {
        (void)::fchmod(fd, 0600);
        ::close(fd);
        uint32_t w = m_pCurFrame->m_nWidth, h = m_pCurFrame->m_nHeight;
        SnapshotSize(w, h);
        CPublicFunction::SaveYUVFrame2JPG(m_pCurFrame, static_cast<int>(w), static_cast<int>(h), path.c_str());
    }
    // Returned even when nothing was saved, so a path in an alarm does not prove that the file
    // exists.
    return path;
}

int CFacematch::OnFaceFeatureExtracted(SFaceInfo, const uint8_t *feature, int size)
{
    bool matched = false;
    // There is no early exit: a face that matches several entries raises one alarm for each. A
    // failed comparison counts as no match.
    for (const SBlackListFace &face : m_vecBlackList) {
        float score = 0;
        if (!m_pProcessor ||
            !m_pProcessor->MatchFeature(feature, size, face.m_vecFeature.data(),
                                        static_cast<int>(face.m_vecFeature.size()), &score) ||
            score <= kMatchThreshold)
            continue;
        matched = true;
        const time_t secs = static_cast<time_t>(OrxThreadCachedTime());
        struct tm lt {};
        localtime_r(&secs, &lt);
        char when[64];
        // The number in parentheses comes from the tick counter, not from the clock that gives the
        // seconds.
        std::snprintf(when, sizeof when, "%04d-%02d-%02d_%02d_%02d_%02d(%u)", lt.tm_year + 1900, lt.tm_mon + 1,
                      lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, TuGetTickCount() % 1000);
        // Truncated, not rounded: a score of 0.839 is reported as 83.
        const int similarity = static_cast<int>(score * 100.0f);
        const std::string thumb = m_strSnapshotPath.empty() ? std::string() : SaveSnapshot(face, similarity, when);

        CFaceAlarmNotify alarm;
        alarm.m_strGroupCode = face.m_strGroupCode;
        alarm.m_strPicCode = face.m_strPicCode;
        alarm.m_strPersonCode = face.m_strPersonCode;
        alarm.m_nSimilarity = similarity;
        alarm.m_strDetectTime = when;
        alarm.m_strThumbPath = thumb.c_str();
        // A failed send is only logged; the snapshot stays and the remaining entries are still
        // compared.
        if (SendTypedMsg(this, alarm, m_alarmReceiver) != 0)
            ORX_LOG_WARNING("face alarm could not be sent");
        ORX_LOG_INFO("face match score %d, send CFaceAlarmNotify, thumb %s", similarity, thumb.c_str());
        tbaisc_printf(TBASIC_TRACE_LEVEL, "face match score %d, send CFaceAlarmNotify, thumb %s", similarity,
                      thumb.c_str());
    }
    if (!matched)
        tbaisc_printf(TBASIC_TRACE_LEVEL, "face not match");
    return 0;
}
