/*
 * Stands in for the player SDK in tests: calls are written to a journal and return fixed or
 * test-set values, with no media or network behind them. Record() also compares the call's name
 * with the scripted entries and turns each match into an answer, which is either queued or held
 * until ReleaseHeld(). One worker thread, started on first need, runs Deliver(), which hands
 * queued answers to OnMsgCallBack() and so to the callback the host registered. The kvfake
 * functions set up and read the shared state under its mutex; Reset() clears the script, journal
 * and set values between tests.
 */
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include "qvf/lib/common/sdk_db_operator.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "qvf/sdk/kvplayer_sdk/syscaller_win32.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <map>
#include <sstream>

namespace {

// One message on its way to the host; Deliver() passes the three values to OnMsgCallBack() as they
// are.
struct Answer {
    long type;
    long seq;
    std::string json;
};

// A standing rule: when call is made, answer with type and json. It isn't used up, so each later
// call of that name is answered again until Reset().
struct Script {
    std::string call;
    long type;
    std::string json;
    bool held;
};

// The device lists start as valid JSON with no entries, so a host that parses them finds zero
// devices rather than a parse error.
const char kEmptyDeviceList[] = "{\"deviceList\":[]}";
const char kNoWindows[] = "[]";

// The fake's state; everything under mutex.
struct FakeState {
    // Not recursive: code that holds it must not call Record(), Enqueue() or ResultOf(), which
    // lock it themselves. That is why the SDK methods below call Record() first and lock
    // afterwards.
    std::mutex mutex;
    // Signalled when an answer is queued; the worker sleeps on it.
    std::condition_variable wake;
    // Signalled by the worker when it comes back from a callback and finds the queue empty;
    // WaitIdle() sleeps on it.
    std::condition_variable idle;
    std::vector<kvfake::Call> journal;
    std::vector<kvfake::LogLine> log;
    std::vector<Script> script;
    // Answers already built for calls that were made, waiting for ReleaseHeld().
    std::vector<Answer> held;
    std::deque<Answer> queue;
    // True while the worker is inside a callback with the mutex released. The answer has left the
    // queue by then, so an empty queue alone does not mean idle.
    bool delivering = false;
    // While set, each SetCBFunc() with a non-null callback queues a copy of early.
    bool hasEarly = false;
    Answer early{};
    bool started = false;
    // Kept from the moment the thread starts, since a detached std::thread object no longer knows
    // its id.
    std::thread::id workerId;
    std::string cameraList = kEmptyDeviceList;
    std::string micList = kEmptyDeviceList;
    std::string audioDeviceList = kEmptyDeviceList;
    std::string topWindows = kNoWindows;
    std::map<int, int> micVolumes;
    bool captureStarted = false;
    // Call name and return value, one entry a name, as SetCallResult() overwrites.
    // StartPlayMedia() and GetMeetingRecord() are the calls that consult it.
    std::vector<std::pair<std::string, int>> results;
    // The PCM callback pair (callback, user) each capture (by sequence number) and play (by
    // session) named.
    std::map<int, std::pair<intptr_t, intptr_t>> capturePcm;
    std::map<int, std::pair<intptr_t, intptr_t>> playPcm;
};

// Built on first use; C++ makes that initialisation happen once even if two threads arrive
// together.
FakeState &State()
{
    static FakeState *state = new FakeState; // never deleted: the worker may outlive static teardown
    return *state;
}

// Holds the number last handed out. kvfake::Reset() leaves it alone, so a test that needs a known
// number calls SeedPlaySession().
int g_playSession = 0; // unlocked, as the real counter: callers serialise

// Declared ahead because EnsureWorkerLocked() starts it, while its body comes after.
void Deliver();

// The caller must hold the state's mutex. That makes the test of started and its setting one step,
// so two callers can't start two workers; the new thread waits at its own lock until the caller
// lets go.
void EnsureWorkerLocked(FakeState &s)
{
    if (s.started)
        return;
    // Detached: it waits for answers until the process ends.
    std::thread worker(Deliver);
    // Must come before detach(), after which get_id() gives the id of no thread.
    s.workerId = worker.get_id();
    s.started = true;
    worker.detach();
}

// Queues an answer that belongs to no recorded call; Record() queues its own directly because it
// already holds the mutex.
void Enqueue(Answer answer)
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureWorkerLocked(s);
    s.queue.push_back(std::move(answer));
    s.wake.notify_all();
}

// The worker's endless loop. One thread takes answers from the front, so callbacks run one at a
// time and in the order they were queued.
void Deliver()
{
    FakeState &s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        // The condition is tested before sleeping and after each wake, so an answer queued before
        // the worker got here is not missed.
        s.wake.wait(lock, [&] { return !s.queue.empty(); });
        Answer answer = std::move(s.queue.front());
        s.queue.pop_front();
        s.delivering = true;
        // The callback runs unlocked because the host may call the SDK from inside it, and
        // Record() would then wait for this same mutex for ever.
        lock.unlock();
        CKvPlayerSdk::instance()->OnMsgCallBack(answer.type, answer.seq, answer.json.c_str());
        lock.lock();
        s.delivering = false;
        // Answers queued during the callback keep the worker going; waiters are woken only when
        // none is left.
        if (s.queue.empty())
            s.idle.notify_all();
    }
}

// Writes the arguments as one comma-separated text: Join(7, "a", true) gives "7,a,1". The
// separator starts empty and becomes a comma after the first value. Texts are not quoted or
// escaped, so a value with commas in it spans several fields.
template <class... Args>
std::string Join(const Args &...args)
{
    std::ostringstream out;
    const char *sep = "";
    ((out << sep << args, sep = ","), ...);
    return out.str();
}

// Lets a null pointer show in the journal; building a std::string from null is undefined.
std::string Text(const char *text) { return text ? text : "(null)"; }

// The script's JSON with every "{arg0}" replaced by the call's first argument (an answer that
// names its request inside, as the capture answer names the capture).
std::string WithFirstArg(const std::string &json, const std::string &args)
{
    static const std::string mark = "{arg0}";
    // Without a comma find() gives npos and substr() takes the whole text, so a call with one
    // argument works as well.
    const std::string first = args.substr(0, args.find(','));
    std::string out = json;
    // With args "12,3" the text {"id":{arg0}} becomes {"id":12}. The search goes on behind the
    // inserted text, so an argument that itself contains the mark is not replaced again and the
    // loop ends.
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + first.size()))
        out.replace(at, mark.size(), first);
    return out;
}

// The result set for call, else 0.
int ResultOf(const char *call)
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto &entry : s.results)
        if (entry.first == call)
            return entry.second;
    return 0;
}

// Journals the call and, under the same lock, builds the answers its script entries ask for. seq
// is the number those answers carry; calls without a sequence number of their own pass -1. With an
// entry for "Regist", a call with seqNo 5 queues an answer with sequence number 5.
void Record(const char *name, long seq, const std::string &args)
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.journal.push_back({name, args, seq});
    for (const Script &entry : s.script) {
        // The loop does not stop at a match, so several entries for one call give several answers,
        // in the order they were scripted.
        if (entry.call != name)
            continue;
        // The first argument is filled in now, so a held answer keeps the values of the call that
        // caused it.
        Answer answer{entry.type, seq, WithFirstArg(entry.json, args)};
        if (entry.held) {
            s.held.push_back(answer);
        } else {
            EnsureWorkerLocked(s);
            s.queue.push_back(answer);
            s.wake.notify_all();
        }
    }
}

} // namespace

namespace kvfake {

// Brings the settings a test can change back to their start values. The queue, the worker and the
// registered callback stay, so an answer already queued is still delivered; call WaitIdle() first
// if the next test must not see it.
void Reset()
{
    // The global sound switch back on, as the SDK starts (before the journal is emptied).
    CKvPlayerSdk::instance()->SetGlobalAudioStat(1);
    CKvPlayerSdk::instance()->SetCurrentServiceType(SDK_OPERATION_NONE);
    FakeState &s = State();
    // Locked only after the SDK call above, which journals through Record() and so needs this
    // mutex itself.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.journal.clear();
    s.log.clear();
    s.script.clear();
    s.held.clear();
    s.hasEarly = false;
    s.cameraList = kEmptyDeviceList;
    s.micList = kEmptyDeviceList;
    s.audioDeviceList = kEmptyDeviceList;
    s.topWindows = kNoWindows;
    s.micVolumes.clear();
    s.captureStarted = false;
    s.results.clear();
    s.capturePcm.clear();
    s.playPcm.clear();
}

// Plays the SDK's audio thread: finds the PCM callback that StartCapture() or StartPlayMedia() was
// given for this session and feeds it pcm packet by packet. Returns false, with nothing sent, when
// no callback was named or the packet size is zero. It blocks until the last packet is delivered.
bool FeedPcm(bool capture, int session, const std::string &pcm, unsigned rate, unsigned channels,
             size_t packetBytes, const std::function<void(size_t index)> &beforeEach)
{
    // Copied out under the lock and used after it, so the callback may itself call the SDK.
    std::pair<intptr_t, intptr_t> pair{0, 0};
    {
        FakeState &s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto &named = capture ? s.capturePcm : s.playPcm;
        const auto it = named.find(session);
        if (it != named.end())
            pair = it->second;
    }
    // A packet size of zero would keep the loop below at the same position for ever.
    if (!pair.first || packetBytes == 0)
        return false;
    // The parameters carry the callback and its user pointer as integers. The function takes the
    // data, its size in bytes, the rate, the channels and the user pointer, in that order.
    auto callback = reinterpret_cast<void (*)(void *, unsigned, unsigned, unsigned, void *)>(pair.first);
    void *user = reinterpret_cast<void *>(pair.second);
    std::thread audio([&] {
        std::string packet;
        size_t index = 0;
        // Whole packets only: 1000 bytes in packets of 320 go out at 0, 320 and 640, and the last
        // 40 are not sent.
        for (size_t at = 0; at + packetBytes <= pcm.size(); at += packetBytes, ++index) {
            // Runs on the audio thread, just before the packet with this index.
            if (beforeEach)
                beforeEach(index);
            packet.assign(pcm, at, packetBytes); // a buffer valid during the call only, as the SDK's
            callback(&packet[0], unsigned(packetBytes), rate, channels, user);
        }
    });
    // The thread uses this function's arguments and locals by reference, so it has to end before
    // they do.
    audio.join();
    return true;
}

// Returns a copy, so a test can walk through it while other threads go on making calls.
std::vector<Call> Journal()
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.journal;
}

// Filters a copy of the journal by exact name and keeps the order of the calls.
std::vector<Call> CallsNamed(const std::string &name)
{
    std::vector<Call> calls;
    for (const Call &call : Journal()) {
        if (call.name == name)
            calls.push_back(call);
    }
    return calls;
}

// What QvfLog() collected; log lines are kept apart from the journal of calls.
std::vector<LogLine> LogLines()
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.log;
}

// Applies to calls made from now on; a call already in the journal is not answered afterwards.
// With held set, the answer waits for ReleaseHeld(), which lets a test act between a request and
// its reply.
void OnCall(const std::string &call, long msgType, const std::string &json, bool held)
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.script.push_back({call, msgType, json, held});
}

// Moves the held answers, in the order of their calls, behind those already queued. The script
// entries remain, so later calls are held again.
void ReleaseHeld()
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureWorkerLocked(s);
    for (Answer &answer : s.held)
        s.queue.push_back(std::move(answer));
    s.held.clear();
    s.wake.notify_all();
}

// Sends a message no call asked for, as a server notice would arrive. It returns without waiting
// for the delivery.
void Emit(long msgType, long seqNo, const std::string &json) { Enqueue({msgType, seqNo, json}); }

// Prepares a message, with sequence number 0, that goes out as soon as the host registers its
// callback, possibly before SetCBFunc() has returned to it.
void SetEarlyCallback(long msgType, const std::string &json)
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.hasEarly = true;
    s.early = {msgType, 0, json};
}

// Waits until the queue is empty and no callback is running; held answers don't count. It must not
// be called from within a callback, because delivering stays true until that callback returns.
void WaitIdle()
{
    FakeState &s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.idle.wait(lock, [&] { return s.queue.empty() && !s.delivering; });
}

// Starts the worker if need be, so a test can ask for the id before the first answer and compare
// it inside its callback.
std::thread::id ThreadId()
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureWorkerLocked(s);
    return s.workerId;
}

// The next session is one higher: after SeedPlaySession(41), GetPlaySession() gives 42.
void SeedPlaySession(int last) { g_playSession = last; }

void SetCameraList(const std::string &json)
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cameraList = json;
}

// One flag for all captures. StartCapture() and StopCapture() don't change it, so the test decides
// what IsCaptureStarted() reports.
void SetCaptureStarted(bool started)
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.captureStarted = started;
}

void SetServiceType(int type) { CKvPlayerSdk::instance()->SetCurrentServiceType(static_cast<SDK_OPERATION_TYPE>(type)); }

// Sets what ResultOf() finds for call. StartPlayMedia() treats anything but 0 as failure and
// returns false, while GetMeetingRecord() returns the number itself.
void SetCallResult(const std::string &call, int result)
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An existing entry is changed in place, since ResultOf() stops at the first match and would
    // not see a newer one behind it.
    for (auto &entry : s.results) {
        if (entry.first == call) {
            entry.second = result;
            return;
        }
    }
    s.results.emplace_back(call, result);
}

void SetMicList(const std::string &json)
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.micList = json;
}

void SetAudioDeviceList(const std::string &json)
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.audioDeviceList = json;
}

// The text is handed back as it is by EnumTopWindows(); it starts as an empty JSON array.
void SetTopWindows(const std::string &json)
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.topWindows = json;
}

// The volume GetMicVolume() reports for this index; an index without one reads as 0.
void SetMicVolumeAnswer(int index, int volume)
{
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.micVolumes[index] = volume;
}

} // namespace kvfake

// ---- CKvPlayerSdk, as its header declares it ----

// The real SDK's helpers are never made here; their destructors only have to exist.
CSysCaller::~CSysCaller() = default;
// The sender face is defined where the real SDK defines it; the undefined-behaviour sanitizer
// checks calls through it against its type information, which lives beside this destructor.
IKvSdkSender::~IKvSdkSender() = default;

// Starts without a callback, so messages are dropped until SetCBFunc() names one.
CKvPlayerSdk::CKvPlayerSdk(IKvSdkSender *sender) : m_pSender(sender), m_pfnCallback(nullptr), m_pCallbackUser(nullptr) {}
CKvPlayerSdk::~CKvPlayerSdk() = default;

// The kvfake functions and the worker use this same object, so what the host registers on it is
// what Deliver() reaches.
CKvPlayerSdk *CKvPlayerSdk::instance()
{
    static CKvPlayerSdk *sdk = new CKvPlayerSdk; // never deleted, as the real one lives to exit
    return sdk;
}

// Recursive, so a thread that holds it may lock it again. GetPlaySession() does not take it
// itself; the lock is there for its callers.
std::recursive_mutex &CKvPlayerSdk::PlaySessionLock()
{
    static std::recursive_mutex lock;
    return lock;
}

static std::string g_workPath;
// Null is stored as an empty path, because assigning a null pointer to a std::string is undefined.
void CKvPlayerSdk::SetWorkPath(const char *path) { g_workPath = path ? path : ""; }
std::string CKvPlayerSdk::GetWorkPath() { return g_workPath; }

// Takes ownership of both helpers and journals that they came, without saying which.
void CKvPlayerSdk::AttachHelpers(std::unique_ptr<CSysCaller> sysCaller, std::unique_ptr<CSdkDbOperator> store)
{
    Record("AttachHelpers", -1, "");
    m_pSysCaller = std::move(sysCaller);
    m_pSdkDbOperator = std::move(store);
}

// Counts up before returning, so two calls in a row give consecutive numbers. kvfake::Reset() does
// not set the counter back.
int CKvPlayerSdk::GetSeqNo() { Record("GetSeqNo", -1, ""); return ++m_nSeqNo; }
// Only journals the call; the fake's own state is cleared by kvfake::Reset().
void CKvPlayerSdk::Reset() { Record("Reset", -1, ""); }
int CKvPlayerSdk::StopPlayBySessionID(int session) { Record("StopPlayBySessionID", -1, Join(session)); return 0; }
// Journals the play request as one flat list and succeeds unless SetCallResult() gave this call a
// non-zero result.
bool CKvPlayerSdk::StartPlayMedia(const CPlayParams *p)
{
    // A null request is journalled as "null" and fails, whatever result was set.
    if (p == nullptr) {
        Record("StartPlayMedia", -1, "null");
        return false;
    }
    // The audio callback is stored before Record(), which may queue an answer: a host or test
    // reacting to that answer can then already use FeedPcm(). The braces release the mutex in time
    // for Record() to lock it.
    if (p->m_pOption1) {
        FakeState &s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.playPcm[p->m_nSessionID] = {p->m_pOption1, p->m_pOption2};
    }
    // Tests find a value by its position in this list, so changing the order breaks them. The
    // scale goes through std::to_string(), which writes six decimals: 1 appears as 1.000000.
    Record("StartPlayMedia", -1,
           Join(p->m_nSessionID, p->m_nPlayMode, p->m_nTSType, p->m_strUrl, p->m_strOptionText, p->m_hWnd,
                p->m_bEnableVideo, p->m_bEnableAudio, std::to_string(p->m_fScale), p->m_strServerIp, p->m_nServerPort,
                p->m_nStreamFlags, p->m_nOption1, int(p->m_bOption), p->m_strDomainCode, p->m_strUserTokenID,
                p->m_nMeetingID, p->m_nStreamKind, p->m_nAudioOutputDevice, p->m_pOption1, p->m_pOption2,
                p->m_nTranscodingParam1, p->m_nTranscodingParam2, p->m_nOption2, p->m_nStartTime,
                p->m_nRecordID, p->m_strDownloadName));
    return ResultOf("StartPlayMedia") == 0;
}
void CKvPlayerSdk::SetServerMediaAddr(const CGetMediaAddrInfo &addr)
{
    Record("SetServerMediaAddr", -1, Join(addr.m_strDomainCode, addr.m_nID, addr.m_nType));
}

// Hands out the next play session and goes from INT32_MAX back to 1, which avoids signed overflow
// as well as zero and negative numbers. Not journalled.
int CKvPlayerSdk::GetPlaySession()
{
    int next = g_playSession < INT32_MAX ? g_playSession + 1 : 1;
    g_playSession = next;
    return next;
}

// Keeps the capture's PCM callback under its sequence number, the number FeedPcm() takes as
// session when capture is true, then journals the parameters and reports success.
int CKvPlayerSdk::StartCapture(const CCapParameters &p)
{
    if (p.m_nTrailing1) {
        FakeState &s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.capturePcm[p.m_nSeqNo] = {p.m_nTrailing1, p.m_nTrailing2};
    }
    // The journal entry carries -1, with the capture's number as first argument. A scripted answer
    // therefore has sequence number -1 and names its capture through "{arg0}": for capture 9 the
    // mark becomes 9.
    Record("StartCapture", -1,
           Join(p.m_nSeqNo, p.m_nCaptureMedia, p.m_nCaptureType, p.m_nValue1, p.m_settings.m_nCameraIndex,
                p.m_settings.m_nWidth, p.m_settings.m_nHeight, p.m_publishLayer.m_nWidth, p.m_publishLayer.m_nHeight,
                p.m_publishLayer.m_nBitRate, p.m_publishLayer.m_nValue5, p.m_publishLayer.m_nVideoCodec,
                p.m_recordLayer.m_nWidth, p.m_recordLayer.m_nHeight, p.m_recordLayer.m_nBitRate,
                p.m_recordLayer.m_nValue5, p.m_recordLayer.m_nVideoCodec, p.m_settings.m_nMicIndex,
                p.m_settings.m_nAudioCodec, p.m_settings.m_nChannels, p.m_settings.m_nSampleRate,
                p.m_settings.m_nAgc, p.m_settings.m_nNs, p.m_nEncrypt, p.m_encrypt.m_nCallType,
                "[" + p.m_encrypt.m_strPeerID + "]"));
    return 0;
}
// Only the dispatch value is journalled; the capture parameters are ignored and no PCM callback is
// kept.
int CKvPlayerSdk::StartCaptureIFDispatch(const CCapParameters &, int dispatch)
{
    Record("StartCaptureIFDispatch", -1, Join(dispatch));
    return 0;
}
bool CKvPlayerSdk::StopCapture(int captureId) { Record("StopCapture", -1, Join(captureId)); return true; }
// Reports the flag of SetCaptureStarted() for whichever capture is asked about; the id only goes
// into the journal.
bool CKvPlayerSdk::IsCaptureStarted(int captureId) const
{
    Record("IsCaptureStarted", -1, Join(captureId));
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.captureStarted;
}
int CKvPlayerSdk::GetCapturePublish() const { Record("GetCapturePublish", -1, ""); return 0; }
bool CKvPlayerSdk::IsCaptureVideoStarted() const { Record("IsCaptureVideoStarted", -1, ""); return false; }
// No previews are ever pending here, so the host has nothing to attach again.
std::list<intptr_t> CKvPlayerSdk::GetPendingCapturePreviews(int captureId) const
{
    Record("GetPendingCapturePreviews", -1, Join(captureId));
    return {};
}
bool CKvPlayerSdk::ChangeCapturePara(int width, int height, int frameRate, int bitRate, int captureId)
{
    Record("ChangeCapturePara", -1, Join(width, height, frameRate, bitRate, captureId));
    return true;
}
bool CKvPlayerSdk::ChangeCameraDeviceID(int cameraId, int captureId)
{
    Record("ChangeCameraDeviceID", -1, Join(cameraId, captureId));
    return true;
}
bool CKvPlayerSdk::SwitchMicID(int micId) { Record("SwitchMicID", -1, Join(micId)); return true; }
bool CKvPlayerSdk::SetCapPublishAddr(const char *addr, int port, const char *natAddr, int natPort)
{
    Record("SetCapPublishAddr", -1, Join(Text(addr), port, Text(natAddr), natPort));
    return true;
}
bool CKvPlayerSdk::CaptureSnapShot(const char *path, int captureId)
{
    Record("CaptureSnapShot", -1, Join(Text(path), captureId));
    return true;
}
bool CKvPlayerSdk::ResetCaptureOsd(const char *osd, int captureId)
{
    Record("ResetCaptureOsd", -1, Join(Text(osd), captureId));
    return true;
}
bool CKvPlayerSdk::SetCapturePreviewObject(void *window, int captureId)
{
    Record("SetCapturePreviewObject", -1, Join(window, captureId));
    return true;
}
// The ids are put in one bracketed field, separated by spaces, so that the commas still separate
// arguments: windows 3 and 5 for capture 1 give "[3 5],1", and an empty list gives "[],1".
bool CKvPlayerSdk::SetScreenCaptureFilterWins(const std::vector<unsigned int> &windows, int captureId)
{
    std::string ids;
    for (unsigned int id : windows)
        ids += (ids.empty() ? "" : " ") + std::to_string(id);
    Record("SetScreenCaptureFilterWins", -1, Join("[" + ids + "]", captureId));
    return true;
}
int CKvPlayerSdk::EnableCaptureFaceDectect(int enable, int unused, const char *text1, const char *text2)
{
    Record("EnableCaptureFaceDectect", -1, Join(enable, unused, Text(text1), Text(text2)));
    return 0;
}
// Uses the session id as the sequence number, so a scripted answer goes back to that session.
int CKvPlayerSdk::GetFRBlackList(int sessionId, const char *groupCode, const char *path)
{
    Record("GetFRBlackList", sessionId, Join(sessionId, Text(groupCode), Text(path)));
    return 0;
}
int CKvPlayerSdk::StartCapturingRecord(const std::string &fileName, int captureId)
{
    Record("StartCapturingRecord", -1, Join(fileName, captureId));
    return 0;
}
int CKvPlayerSdk::StopCapturingRecord(int captureId) { Record("StopCapturingRecord", -1, Join(captureId)); return 0; }
// Returns the text unchanged, with no placeholder worked out.
std::string CKvPlayerSdk::GetOsdString(const std::string &osd) { Record("GetOsdString", -1, osd); return osd; }

// Returns a copy made under the SDK object's own lock, so the caller never sees half of a
// concurrent change. Not journalled.
CCapParameters CKvPlayerSdk::GetCurrentCaptureParams() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_CurCapParams;
}
// Journals first and locks m_mutex afterwards. The fake's mutex is free again by then, so the two
// locks are not held together.
void CKvPlayerSdk::SetCurrentCaptureParams(const CCapParameters &params)
{
    Record("SetCurrentCaptureParams", -1, "");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_CurCapParams = params;
}
int CKvPlayerSdk::SetTalkBackCapturePara(const CCapParameters &params)
{
    // What the client sets: media, option, capture flags, camera, both layers (bitrate, bitrate
    // level, the value after it), the encryption switches, microphone, audio encoder, gain and
    // noise switches, the key text and, last as it holds commas, the overlay text.
    const CCapSettings &s = params.m_settings;
    const CCapLayer &p = params.m_publishLayer;
    const CCapLayer &r = params.m_recordLayer;
    const CCapEncryptInfo &e = params.m_encrypt;
    Record("SetTalkBackCapturePara", -1,
           Join(params.m_nCaptureMedia, params.m_nValue3, params.m_nCaptureType, s.m_nCameraIndex, p.m_nBitRate,
                p.m_nValue5, p.m_nVideoCodec, r.m_nBitRate, r.m_nValue5, r.m_nVideoCodec, params.m_nEncrypt,
                e.m_nAllocCallID, e.m_nNetworkMode, e.m_nCallType, s.m_nMicIndex, s.m_nAudioCodec, s.m_nAgc, s.m_nNs,
                "[" + e.m_strPeerID + "]", s.m_strOsdText));
    // The parameters are kept as well as journalled; the journal holds just the fields listed
    // above.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_talkCapParams = params;
    return 0;
}
// Keeps the parameters but journals only that the call was made.
int CKvPlayerSdk::SetMeetingCapturePara(const CCapParameters &params)
{
    Record("SetMeetingCapturePara", -1, "");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_meetingCapParams = params;
    return 0;
}
// Gives the same parameters whatever type and level are asked for; those two show up only in the
// journal.
CCapParameters CKvPlayerSdk::GetDefaultCaptureParams(CaptureSourceType type, CAPTURE_LEVEL level) const
{
    Record("GetDefaultCaptureParams", -1, Join(type, level));
    CCapParameters params; // with the SDK's placeholder overlay, as its own defaults have it
    params.m_settings.m_strOsdText = "fontfile=DroidSans.ttf:fontcolor=white:fontsize=20:text='test'";
    return params;
}
bool CKvPlayerSdk::SetCaptureProperty(int property, int value, intptr_t parameter, int captureId)
{
    Record("SetCaptureProperty", -1, Join(property, value, parameter, captureId));
    return true;
}
void CKvPlayerSdk::SendMeetingKeepAlive() { Record("SendMeetingKeepAlive", -1, ""); }

// Registers the host's callback, or removes it with null. The journal says "fn" or "null" instead
// of an address, which would differ from run to run.
void CKvPlayerSdk::SetCBFunc(PFN_KVSDK_MSG_CALLBACK callback, void *user)
{
    Record("SetCBFunc", -1, Join(callback ? "fn" : "null", user));
    {
        // Both values change under one lock, so the worker can't pair a new callback with the old
        // user pointer.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pfnCallback = callback;
        m_pCallbackUser = user;
    }
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Queued only after the callback is in place; the other way round the worker could find no
    // callback and drop the message.
    if (callback && s.hasEarly) {
        EnsureWorkerLocked(s);
        // Copied, not moved, since the early message is sent again at the next registration.
        s.queue.push_back(s.early);
        s.wake.notify_all();
    }
}

// On the fake's thread: the host gets a copy of the text, valid during the call.
void CKvPlayerSdk::OnMsgCallBack(long msgType, long seqNo, const char *json)
{
    // Both are read under the lock and called outside it, so a host may register another callback
    // from inside this one.
    PFN_KVSDK_MSG_CALLBACK callback;
    void *user;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        callback = m_pfnCallback;
        user = m_pCallbackUser;
    }
    // With no callback registered the message is dropped, not kept for later.
    if (!callback)
        return;
    // The callback gets a pointer to writable text, hence the copy. Null becomes an empty string,
    // for which &copy[0] still points at a terminating zero.
    std::string copy = json ? json : "";
    callback(msgType, seqNo, &copy[0], user);
}

// Nothing is sent. The reply, if the test wants one, comes from an OnCall() entry and carries this
// seqNo.
long CKvPlayerSdk::SendNetworkMessage(long msgType, long seqNo, const char *json)
{
    Record("SendNetworkMessage", seqNo, Join(msgType, seqNo, Text(json)));
    return 0;
}
long CKvPlayerSdk::SendNetworkMessageWithNoReply(long msgType, long seqNo, const char *json)
{
    Record("SendNetworkMessageWithNoReply", seqNo, Join(msgType, seqNo, Text(json)));
    return 0;
}
// As in the other service calls below, the request's number is both the entry's sequence number
// and its first argument. A scripted answer thus reaches the host as the reply to this request;
// the return value 0 only says that the request was taken.
int CKvPlayerSdk::Regist(int seqNo, const char *userId, const char *userName, const char *serverIp, int serverPort,
                         int devType, int priority)
{
    Record("Regist", seqNo,
           Join(seqNo, Text(userId), Text(userName), Text(serverIp), serverPort, devType, priority));
    return 0;
}
int CKvPlayerSdk::UnRegist(int seqNo) { Record("UnRegist", seqNo, Join(seqNo)); return 0; }
int CKvPlayerSdk::StopNode(int waitMs) { Record("StopNode", -1, Join(waitMs)); return 0; }
// Journals how many users were addressed, not who they are.
long CKvPlayerSdk::SendDataToMutilUser(long seqNo, const char *text, long important, std::list<CSimpleUserInfo> users)
{
    Record("SendDataToMutilUser", seqNo, Join(seqNo, Text(text), important, users.size()));
    return 0;
}

int CKvPlayerSdk::KickoutUser(int seqNo, const char *kickUserTokenId, const char *kickReason)
{
    Record("KickoutUser", seqNo, Join(seqNo, Text(kickUserTokenId), Text(kickReason)));
    return 0;
}

int CKvPlayerSdk::SetUserFriend(int seqNo, std::list<CSimpleUserInfo> friends)
{
    Record("SetUserFriend", seqNo, Join(seqNo, friends.size()));
    return 0;
}

int CKvPlayerSdk::SetUserUseIPC(int seqNo, const char *serviceAddress, int isUse)
{
    Record("SetUserUseIPC", seqNo, Join(seqNo, Text(serviceAddress), isUse));
    return 0;
}

// The caller's buffer is left as it was.
int CKvPlayerSdk::GetIPCInfo(char *) { Record("GetIPCInfo", -1, ""); return 0; }

// The users appear as a count: request 4 for channel 7 of domain d with two users gives "4,d,7,2".
int CKvPlayerSdk::KickoutTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base,
                                      std::list<CTrunkChannelUserBaseInfo> users)
{
    Record("KickoutTrunkChannel", seqNo, Join(seqNo, base.m_strDomainCode, base.m_nTrunkChannelID, users.size()));
    return 0;
}

int CKvPlayerSdk::InviteUserTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base,
                                         std::list<CTrunkChannelUserInfo> users)
{
    Record("InviteUserTrunkChannel", seqNo, Join(seqNo, base.m_strDomainCode, base.m_nTrunkChannelID, users.size()));
    return 0;
}

int CKvPlayerSdk::DelTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base)
{
    Record("DelTrunkChannel", seqNo, Join(seqNo, base.m_strDomainCode, base.m_nTrunkChannelID));
    return 0;
}

int CKvPlayerSdk::GetTrunkChannelInfo(int seqNo, const CTrunkChannelBaseInfo &base)
{
    Record("GetTrunkChannelInfo", seqNo, Join(seqNo, base.m_strDomainCode, base.m_nTrunkChannelID));
    return 0;
}

int CKvPlayerSdk::JoinTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base, int priority)
{
    Record("JoinTrunkChannel", seqNo, Join(seqNo, base.m_strDomainCode, base.m_nTrunkChannelID, priority));
    return 0;
}

int CKvPlayerSdk::LeaveTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base)
{
    Record("LeaveTrunkChannel", seqNo, Join(seqNo, base.m_strDomainCode, base.m_nTrunkChannelID));
    return 0;
}

int CKvPlayerSdk::ControlTrunkChannelRecord(int seqNo, const CTrunkChannelBaseInfo &base, int recordStatus)
{
    Record("ControlTrunkChannelRecord", seqNo, Join(seqNo, base.m_strDomainCode, base.m_nTrunkChannelID, recordStatus));
    return 0;
}

int CKvPlayerSdk::ObserverTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base, int enable)
{
    Record("ObserverTrunkChannel", seqNo, Join(seqNo, base.m_strDomainCode, base.m_nTrunkChannelID, enable));
    return 0;
}

int CKvPlayerSdk::AddTrunkChannelUser(int seqNo, const CTrunkChannelUserInfo &user)
{
    Record("AddTrunkChannelUser", seqNo, Join(seqNo, user.m_strDomainCode, user.m_strUserID, user.m_strUserName, user.m_nPriority));
    return 0;
}

int CKvPlayerSdk::ModifyTrunkChannelUser(int seqNo, const CTrunkChannelUserInfo &user)
{
    Record("ModifyTrunkChannelUser", seqNo, Join(seqNo, user.m_strDomainCode, user.m_strUserID, user.m_strUserName, user.m_nPriority));
    return 0;
}

// Only the number of users is journalled, so a test can't tell from it which ones were removed.
int CKvPlayerSdk::DelTrunkChannelUser(int seqNo, std::list<CTrunkChannelUserBaseInfo> users)
{
    Record("DelTrunkChannelUser", seqNo, Join(seqNo, users.size()));
    return 0;
}

// Journals the channel's name, where ModifyTrunkChannel() journals its id.
int CKvPlayerSdk::CreateTrunkChannel(int seqNo, const CTrunkChannelInfo &channel, std::list<CTrunkChannelUserInfo> users)
{
    Record("CreateTrunkChannel", seqNo, Join(seqNo, channel.m_strDomainCode, channel.m_strTrunkChannelName, users.size()));
    return 0;
}

int CKvPlayerSdk::ModifyTrunkChannel(int seqNo, const CTrunkChannelInfo &channel)
{
    Record("ModifyTrunkChannel", seqNo, Join(seqNo, channel.m_strDomainCode, channel.m_nTrunkChannelID));
    return 0;
}

int CKvPlayerSdk::QueryTrunkChannelList(int seqNo, const CQueryTrunkChannelInfo &query)
{
    Record("QueryTrunkChannelList", seqNo, Join(seqNo, query.m_strDomainCode, query.m_nPage, query.m_nSize));
    return 0;
}

// Of the capture parameters only the capture id is journalled, and no PCM callback is taken from
// them.
int CKvPlayerSdk::StartTrunkChannelSpeak(int seqNo, const CStartTrunkChannelSpeakInfo &info, CCapParameters capParams)
{
    Record("StartTrunkChannelSpeak", seqNo, Join(seqNo, info.m_strDomainCode, info.m_nTrunkChannelID, info.m_nNeedCapture, capParams.m_nCaptureID));
    return 0;
}

int CKvPlayerSdk::StopTrunkChannelSpeak(int seqNo, const CTrunkChannelBaseInfo &base)
{
    Record("StopTrunkChannelSpeak", seqNo, Join(seqNo, base.m_strDomainCode, base.m_nTrunkChannelID));
    return 0;
}

int CKvPlayerSdk::StartTalking(int seqNo, CTalkParams params)
{
    std::string users;
    // Each user becomes one bracketed part, with nothing between them: two users give
    // "[d/u1/n1][d/u2/n2]", and an empty list leaves the field empty.
    for (const CToUserInfo &u : params.m_lstToUser)
        users += "[" + u.m_strDomainCode + "/" + u.m_strUserID + "/" + u.m_strUserName + "]";
    Record("StartTalking", seqNo,
           Join(seqNo, params.m_strDomainCode, params.m_strTalkbackName, params.m_strTalkbackDesc, params.m_strTrunkPara,
                params.m_nTalkbackMode, params.m_nRecord, params.m_nInviteStyle, users, params.m_nNoneDevice,
                params.m_nVoiceIntercom, params.m_nNeedCapture));
    return 0;
}

int CKvPlayerSdk::JudgeJoinTalking(int seqNo, const CJoinTalkBackInfo &info, int isAgree, int voiceIntercom)
{
    Record("JudgeJoinTalking", seqNo, Join(seqNo, info.m_strDomainCode, info.m_nTalkbackID, info.m_nNeedCapture, isAgree, voiceIntercom));
    return 0;
}

int CKvPlayerSdk::QuitTalking(int seqNo, const CTalkBackInfo &info)
{
    Record("QuitTalking", seqNo, Join(seqNo, info.m_strDomainCode, info.m_nID));
    return 0;
}

int CKvPlayerSdk::InviteUserTalkBack(int seqNo, const CTalkBackInfo &info, std::list<CToUserInfo> users)
{
    Record("InviteUserTalkBack", seqNo, Join(seqNo, info.m_strDomainCode, info.m_nID, users.size()));
    return 0;
}

int CKvPlayerSdk::KickTalkbackUser(int seqNo, const CTalkBackInfo &info, const char *kickUserDomainCode, const char *kickUserId)
{
    Record("KickTalkbackUser", seqNo, Join(seqNo, info.m_strDomainCode, info.m_nID, Text(kickUserDomainCode), Text(kickUserId)));
    return 0;
}

int CKvPlayerSdk::GetTalkbackInfo(int seqNo, const CTalkBackInfo &info)
{
    Record("GetTalkbackInfo", seqNo, Join(seqNo, info.m_strDomainCode, info.m_nID));
    return 0;
}

int CKvPlayerSdk::DelTalkbackInfo(int seqNo, const CTalkBackInfo &info)
{
    Record("DelTalkbackInfo", seqNo, Join(seqNo, info.m_strDomainCode, info.m_nID));
    return 0;
}

int CKvPlayerSdk::GetTalkBackRecord(int seqNo, const CTalkBackInfo &info)
{
    Record("GetTalkBackRecord", seqNo, Join(seqNo, info.m_strDomainCode, info.m_nID));
    return 0;
}

int CKvPlayerSdk::SetTalkBackListen(int seqNo, const CTalkBackInfo &info, int enable)
{
    Record("SetTalkBackListen", seqNo, Join(seqNo, info.m_strDomainCode, info.m_nID, enable));
    return 0;
}

// The speakers appear as a count here; SetMeetingSpeak() also lists who they are.
int CKvPlayerSdk::SetTalkBackSpeak(int seqNo, const CTalkBackInfo &info, std::list<CUserSpeaker> speakers)
{
    Record("SetTalkBackSpeak", seqNo, Join(seqNo, info.m_strDomainCode, info.m_nID, speakers.size()));
    return 0;
}

int CKvPlayerSdk::SetTalkBackSpeakPTT(int seqNo, const CTalkBackInfo &info, int value)
{
    Record("SetTalkBackSpeakPTT", seqNo, Join(seqNo, info.m_strDomainCode, info.m_nID, value));
    return 0;
}

int CKvPlayerSdk::StartMeeting(int seqNo, const CMeetingInfo &info)
{
    std::string roles;
    // Lists each user as id and device type, so users u1 and u2 with types 1 and 2 give "[u1:1
    // u2:2]".
    for (const CMeetingUserInfo &user : info.m_lstMeetingUserInfo)
        roles += (roles.empty() ? "" : " ") + user.m_strUserID + ":" + std::to_string(user.m_nDevType);
    Record("StartMeeting", seqNo,
           Join(seqNo, info.m_strMeetingDomainCode, info.m_strMeetingName, info.m_strMeetingDesc, info.m_strTrunkPara,
                info.m_strMainUserDomainCode, info.m_strMainUserID, info.m_nMeetingMode, info.m_nRecord,
                info.m_nEncrypt, "[" + roles + "]"));
    return 0;
}

int CKvPlayerSdk::JoinMeeting(int seqNo, const CJoinMeetingInfo &join)
{
    Record("JoinMeeting", seqNo, Join(seqNo, join.m_strMeetingDomainCode, join.m_nMeetingID, join.m_nIsAgree, join.m_nNeedCapture,
                                      join.m_strInviteUserDomainCode, join.m_strInviteUserTokenID));
    return 0;
}

int CKvPlayerSdk::InviteUserMeeting(int seqNo, const CMeetingBaseInfo &meeting, std::list<CMeetingUserInfo> users)
{
    std::string who = "[";
    for (const CMeetingUserInfo &user : users)
        who += (who.size() > 1 ? " " : "") + user.m_strDomainCode + "/" + user.m_strUserID;
    Record("InviteUserMeeting", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, users.size(), who + "]"));
    return 0;
}

int CKvPlayerSdk::KickMeetingUser(int seqNo, const CMeetingBaseInfo &meeting, const CSimpleUserInfo &user)
{
    Record("KickMeetingUser", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, user.m_strDomainCode, user.m_strUserID));
    return 0;
}

int CKvPlayerSdk::QuitMeeting(int seqNo, const CMeetingBaseInfo &meeting)
{
    Record("QuitMeeting", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID));
    return 0;
}

int CKvPlayerSdk::StopMeeting(int seqNo, const CMeetingBaseInfo &meeting)
{
    Record("StopMeeting", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID));
    return 0;
}

int CKvPlayerSdk::ZoomMeetingPic(int seqNo, const CMeetingBaseInfo &meeting, const char *url, int x, int y)
{
    Record("ZoomMeetingPic", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, Text(url), x, y));
    return 0;
}

int CKvPlayerSdk::SwapMeetingPic(int seqNo, const CMeetingBaseInfo &meeting, const char *url, int startX, int startY, int endX, int endY)
{
    Record("SwapMeetingPic", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, Text(url), startX, startY, endX, endY));
    return 0;
}

int CKvPlayerSdk::MeetingPushOne(int seqNo, const CMeetingBaseInfo &meeting, const char *url, int x, int y)
{
    Record("MeetingPushOne", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, Text(url), x, y));
    return 0;
}

// Journals the count and then the speakers as one bracketed field, built as in
// InviteUserMeeting(); what is to change for each speaker is not in the journal.
int CKvPlayerSdk::SetMeetingSpeak(int seqNo, const CMeetingBaseInfo &meeting, int forAll, std::list<CUserSpeaker> speakers)
{
    std::string who = "[";
    for (const CUserSpeaker &speaker : speakers)
        who += (who.size() > 1 ? " " : "") + speaker.m_strDomainCode + "/" + speaker.m_strUserID;
    Record("SetMeetingSpeak", seqNo,
           Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, forAll, speakers.size(), who + "]"));
    return 0;
}

int CKvPlayerSdk::GetMeetingInfo(int seqNo, const CMeetingBaseInfo &meeting, int listMode)
{
    Record("GetMeetingInfo", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, listMode));
    return 0;
}

int CKvPlayerSdk::DelMeetingInfo(int seqNo, const CMeetingBaseInfo &meeting)
{
    Record("DelMeetingInfo", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID));
    return 0;
}

int CKvPlayerSdk::ObserverMeetingState(int seqNo, const CMeetingBaseInfo &meeting, int enable)
{
    Record("ObserverMeetingState", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, enable));
    return 0;
}

// The meeting id comes from the argument of its own, not from info, of which only the domain is
// journalled.
int CKvPlayerSdk::SetPredetermineMeeting(int seqNo, const CMeetingInfo &info, int meetingId, const char *startTime, int duration, int startNow)
{
    Record("SetPredetermineMeeting", seqNo, Join(seqNo, info.m_strMeetingDomainCode, meetingId, Text(startTime), duration, startNow));
    return 0;
}

// The two users are journalled by id alone, in the order they were passed, so a test can check
// which one came first.
int CKvPlayerSdk::SwapMeetingUser(int seqNo, const CMeetingBaseInfo &meeting, const CSimpleUserInfo &userA, const CSimpleUserInfo &userB)
{
    Record("SwapMeetingUser", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, userA.m_strUserID, userB.m_strUserID));
    return 0;
}

int CKvPlayerSdk::UserRaiseInMeeting(int seqNo, const CMeetingBaseInfo &meeting)
{
    Record("UserRaiseInMeeting", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID));
    return 0;
}

int CKvPlayerSdk::GetMeetingLayoutInfo(int seqNo, const CMeetingBaseInfo &meeting)
{
    Record("GetMeetingLayoutInfo", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID));
    return 0;
}

int CKvPlayerSdk::BeginMeetingRecord(int seqNo, const CMeetingBaseInfo &meeting)
{
    Record("BeginMeetingRecord", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID));
    return 0;
}

// Shares its journal name with the shorter overload, so an OnCall() entry answers both. The
// entries differ in length: three arguments there, five here.
int CKvPlayerSdk::BeginMeetingRecord(int seqNo, const CMeetingBaseInfo &meeting, std::list<CMeetingRecFixUser> users, int recordType)
{
    Record("BeginMeetingRecord", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, users.size(), recordType));
    return 0;
}

int CKvPlayerSdk::EndMeetingRecord(int seqNo, const CMeetingBaseInfo &meeting, int recordId)
{
    Record("EndMeetingRecord", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, recordId));
    return 0;
}

int CKvPlayerSdk::MeetingChangeLayoutType(int seqNo, const CMeetingBaseInfo &meeting)
{
    Record("MeetingChangeLayoutType", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID));
    return 0;
}

// Journals the users by name of domain and id, as InviteUserMeeting() does, so a test can match a
// cancelled invitation with the one sent.
int CKvPlayerSdk::CancelInviteUserMeetingReq(int seqNo, const CMeetingBaseInfo &meeting, std::list<CSimpleUserInfo> users)
{
    std::string who = "[";
    for (const CSimpleUserInfo &user : users)
        who += (who.size() > 1 ? " " : "") + user.m_strDomainCode + "/" + user.m_strUserID;
    Record("CancelInviteUserMeetingReq", seqNo,
           Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, users.size(), who + "]"));
    return 0;
}

// The speaker's domain and token come before the meeting in the journal, following the order of
// the parameters.
int CKvPlayerSdk::SetMeetingKeynoteSpeaker(int seqNo, const char *speakerDomainCode, const char *speakerTokenId, const CMeetingBaseInfo &meeting)
{
    Record("SetMeetingKeynoteSpeaker", seqNo, Join(seqNo, Text(speakerDomainCode), Text(speakerTokenId), meeting.m_strDomainCode, meeting.m_nID));
    return 0;
}

int CKvPlayerSdk::SetMeetingShareScreen(int seqNo, const char *sharerDomainCode, const char *sharerTokenId, const CMeetingBaseInfo &meeting, int mainStreamNum)
{
    Record("SetMeetingShareScreen", seqNo, Join(seqNo, Text(sharerDomainCode), Text(sharerTokenId), meeting.m_strDomainCode, meeting.m_nID, mainStreamNum));
    return 0;
}

int CKvPlayerSdk::NotifyTurnOnOffCamera(int seqNo, const CMeetingBaseInfo &meeting, const char *destDomainCode, const char *destTokenId, bool on)
{
    Record("NotifyTurnOnOffCamera", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, Text(destDomainCode), Text(destTokenId), on ? 1 : 0));
    return 0;
}

int CKvPlayerSdk::GetMeetingDesktopShareAuth(int seqNo, const char *sharerDomainCode, const char *sharerTokenId, const CMeetingBaseInfo &meeting)
{
    Record("GetMeetingDesktopShareAuth", seqNo, Join(seqNo, Text(sharerDomainCode), Text(sharerTokenId), meeting.m_strDomainCode, meeting.m_nID));
    return 0;
}

int CKvPlayerSdk::LockMeeting(int seqNo, const CMeetingBaseInfo &meeting, int lock)
{
    Record("LockMeeting", seqNo, Join(seqNo, meeting.m_strDomainCode, meeting.m_nID, lock));
    return 0;
}

// Expands the printf-style message and keeps it for LogLines(). It does not go into the journal
// and sets off no scripted answer.
void CKvPlayerSdk::QvfLog(LOG_TYPE type, LOG_LEVEL level, const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Cuts longer text to 1023 characters and always ends it with a zero. The formatting is done
    // before the lock is taken.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log.push_back({type, level, text});
}

// Nothing is stored: GetUserData() and GetUserValue() give an empty text even for a key that was
// just added.
long CKvPlayerSdk::AddUserData(const char *userKey, const char *data, const char *value)
{
    Record("AddUserData", -1, Join(Text(userKey), Text(data), Text(value)));
    return 0;
}
long CKvPlayerSdk::SetUserData(const char *userKey, const char *data, const char *value)
{
    Record("SetUserData", -1, Join(Text(userKey), Text(data), Text(value)));
    return 0;
}
std::string CKvPlayerSdk::GetUserData(const char *userKey) { Record("GetUserData", -1, Text(userKey)); return ""; }
std::string CKvPlayerSdk::GetUserValue(const char *userKey) { Record("GetUserValue", -1, Text(userKey)); return ""; }
long CKvPlayerSdk::ModifyUserData(long id, const char *data, const char *value)
{
    Record("ModifyUserData", -1, Join(id, Text(data), Text(value)));
    return 0;
}
long CKvPlayerSdk::DelUserDataByUserkey(const char *userKey) { Record("DelUserDataByUserkey", -1, Text(userKey)); return 0; }
long CKvPlayerSdk::DelUserData(long id) { Record("DelUserData", -1, Join(id)); return 0; }
void CKvPlayerSdk::SetAudioProcessSamplerate(int rate) { Record("SetAudioProcessSamplerate", -1, Join(rate)); }

void CKvPlayerSdk::GetRecordInfo(int seqNo, std::list<CRecordInfo> records)
{
    Record("GetRecordInfo", seqNo, Join(seqNo, records.size()));
}
// Returns the value set with SetCallResult(), or 0, so a test can make this request fail at once.
int CKvPlayerSdk::GetMeetingRecord(int seqNo, const CMeetingBaseInfo &meeting)
{
    Record("GetMeetingRecord", seqNo, Join(seqNo, Text(meeting.m_strDomainCode.c_str()), meeting.m_nID));
    return ResultOf("GetMeetingRecord");
}
int CKvPlayerSdk::FixRecordFile(const char *path) { Record("FixRecordFile", -1, Text(path)); return 0; }
// The file is not opened; the duration is 0 for every path.
unsigned int CKvPlayerSdk::GetRecordFileDuration(const char *path)
{
    Record("GetRecordFileDuration", -1, Text(path));
    return 0;
}
int CKvPlayerSdk::StartMultiPlayback(std::list<CPlayBackPara> items)
{
    Record("StartMultiPlayback", -1, Join(items.size()));
    return 0;
}
int CKvPlayerSdk::SetMultiPlaybackTime(int seconds) { Record("SetMultiPlaybackTime", -1, Join(seconds)); return 0; }
int CKvPlayerSdk::PauseMultiPlayback(int pause) { Record("PauseMultiPlayback", -1, Join(pause)); return 0; }
int CKvPlayerSdk::SetMultiPlaybackMute(int mute) { Record("SetMultiPlaybackMute", -1, Join(mute)); return 0; }
int CKvPlayerSdk::SetMultiPlaybackSpeed(int speed) { Record("SetMultiPlaybackSpeed", -1, Join(speed)); return 0; }
int CKvPlayerSdk::StopMultiPlayback() { Record("StopMultiPlayback", -1, ""); return 0; }
bool CKvPlayerSdk::StartSearchLanCaptureDevice() { Record("StartSearchLanCaptureDevice", -1, ""); return true; }
bool CKvPlayerSdk::StopSearchLanCaptureDevice() { Record("StopSearchLanCaptureDevice", -1, ""); return true; }
bool CKvPlayerSdk::RegistUIToBroadcastServer() { Record("RegistUIToBroadcastServer", -1, ""); return true; }
bool CKvPlayerSdk::SetMyCaptureName(const char *name, const char *info)
{
    Record("SetMyCaptureName", -1, Join(Text(name), Text(info)));
    return true;
}
bool CKvPlayerSdk::SetBroadcastIP(const std::vector<std::string> &first, const std::vector<std::string> &second, int port)
{
    Record("SetBroadcastIP", -1, Join(first.size(), second.size(), port));
    return true;
}
// The number is journalled as an argument only. The entry itself carries -1, and so does an answer
// scripted for this call.
bool CKvPlayerSdk::SendCommonUDPMsg(const char *address, unsigned int type, unsigned int seqNo, const char *content)
{
    Record("SendCommonUDPMsg", -1, Join(Text(address), type, seqNo, Text(content)));
    return true;
}
// Converts nothing. The caller gets a null buffer and zero bytes, so there is no output to read or
// release.
int CKvPlayerSdk::ResampleAudio(int inChannels, int inRate, char *, int inBytes, int outChannels, int outRate, char **out,
                                int &outBytes)
{
    Record("ResampleAudio", -1, Join(inChannels, inRate, inBytes, outChannels, outRate));
    // The output pointer may be null; the byte count is a reference and is always set.
    if (out)
        *out = nullptr;
    outBytes = 0;
    return 0;
}
bool CKvPlayerSdk::PlayWaveFile(const char *path, bool async, bool loop)
{
    Record("PlayWaveFile", -1, Join(Text(path), async, loop));
    return true;
}
// Returns the text the test set, or the empty list. Record() comes first because it takes the
// mutex that is locked below.
std::string CKvPlayerSdk::GetCameraList()
{
    Record("GetCameraList", -1, "");
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.cameraList;
}
std::string CKvPlayerSdk::GetMicList()
{
    Record("GetMicList", -1, "");
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.micList;
}

// Reads what SetUserBaseInfo() stored. Neither call is journalled, so tests check the value and
// not the calls.
CUserBaseInfo CKvPlayerSdk::GetUserBaseInfo() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_userInfo;
}
void CKvPlayerSdk::SetUserBaseInfo(const CUserBaseInfo &info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userInfo = info;
}

// The property comes first in the entry and the session second, so "{arg0}" in a scripted answer
// stands for the property.
int CKvPlayerSdk::SetPlayProperty(int property, int session, int value, intptr_t parameter)
{
    Record("SetPlayProperty", -1, Join(property, session, value, parameter));
    return 0;
}
void CKvPlayerSdk::AddPlaySession(int session) { Record("AddPlaySession", -1, Join(session)); }
void CKvPlayerSdk::RemovePlaySession(int session) { Record("RemovePlaySession", -1, Join(session)); }
void CKvPlayerSdk::SetAudioOutputDevices(const std::vector<std::string> &devices)
{
    Record("SetAudioOutputDevices", -1, Join(devices.size()));
}
int CKvPlayerSdk::ReportGps(const CGpsInfo &) { Record("ReportGps", -1, ""); return 0; }
void CKvPlayerSdk::SendCaptureNotify(void *pointer, int chainId) { Record("SendCaptureNotify", -1, Join(pointer, chainId)); }
int CKvPlayerSdk::ProcessSendServiceMsg(int seqNo) { Record("ProcessSendServiceMsg", seqNo, Join(seqNo)); return 0; }
void CKvPlayerSdk::ProcessServiceErrorRsp(int seqNo, int opType, int resultCode, const char *text)
{
    Record("ProcessServiceErrorRsp", seqNo, Join(seqNo, opType, resultCode, Text(text)));
}
// The pending requests are journalled and not kept, here and in the four calls that follow, so
// nothing is resumed later.
void CKvPlayerSdk::StorePendingTalk(const CTalkParams &) { Record("StorePendingTalk", -1, ""); }
void CKvPlayerSdk::StorePendingJoinTalk(const CJoinTalkBackInfo &, int voiceIntercom)
{
    Record("StorePendingJoinTalk", -1, Join(voiceIntercom));
}
void CKvPlayerSdk::StorePendingMeeting(const CMeetingInfo &) { Record("StorePendingMeeting", -1, ""); }
void CKvPlayerSdk::StorePendingJoinMeeting(const CJoinMeetingInfo &) { Record("StorePendingJoinMeeting", -1, ""); }
void CKvPlayerSdk::StorePendingTrunkSpeak(const CStartTrunkChannelSpeakInfo &) { Record("StorePendingTrunkSpeak", -1, ""); }

std::string CKvPlayerSdk::GetAudioDeviceList()
{
    Record("GetAudioDeviceList", -1, "");
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.audioDeviceList;
}
// Returns false and leaves the buffer untouched, so the host sees the address as not available.
bool CKvPlayerSdk::GetMac(char *) { Record("GetMac", -1, ""); return false; }
bool CKvPlayerSdk::GetMediaInfo(int session) { Record("GetMediaInfo", -1, Join(session)); return true; }
int CKvPlayerSdk::GetMicVolume(int nID)
{
    Record("GetMicVolume", -1, Join(nID));
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Searched with find() because the index operator would add an entry for an index that is only
    // asked about.
    const auto volume = s.micVolumes.find(nID);
    return volume == s.micVolumes.end() ? 0 : volume->second;
}
// Reports success without changing what GetMicVolume() returns; that is set through
// SetMicVolumeAnswer().
bool CKvPlayerSdk::SetMicVolume(int nID, int volume) { Record("SetMicVolume", -1, Join(nID, volume)); return true; }
// The list is the same with or without snapshot; the journal shows 1 or 0 for which was asked.
std::string CKvPlayerSdk::EnumTopWindows(bool snapshot)
{
    Record("EnumTopWindows", -1, Join(snapshot ? 1 : 0));
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.topWindows;
}
// Journals the switch and stores it in the object for real. kvfake::Reset() calls this with 1, and
// thereby depends on being able to lock the mutex here.
void CKvPlayerSdk::SetGlobalAudioStat(int state)
{
    Record("SetGlobalAudioStat", -1, Join(state));
    m_nGlobalAudioStat.store(state);
}
// No picture is taken and the returned path is empty. A null folder is journalled as an empty
// field, not as "(null)" as Text() would write it.
std::string CKvPlayerSdk::SnapshotWindow(intptr_t window, int index, const char *folder)
{
    Record("SnapshotWindow", -1, Join(static_cast<long long>(window), index, std::string(folder ? folder : "")));
    return std::string();
}
void CKvPlayerSdk::CopyWndImage(intptr_t source, intptr_t target)
{
    Record("CopyWndImage", -1, Join(static_cast<long long>(source), static_cast<long long>(target)));
}
void CKvPlayerSdk::ActiveWindowShow(intptr_t window) { Record("ActiveWindowShow", -1, Join(static_cast<long long>(window))); }
void CKvPlayerSdk::DisableWindowsAero(bool disable) { Record("DisableWindowsAero", -1, Join(disable ? 1 : 0)); }
// Does the real work instead of journalling: returns a pointer to the part of path behind the last
// slash or backslash. It points into the caller's text, so it lives as long as that text does.
// Null gives null, and a path that ends in a separator gives an empty name.
const char *CKvPlayerSdk::GetNoPathFileName(const char *path, unsigned length)
{
    if (!path)
        return path;
    const char *name = path;
    // Stops at length or at the terminating zero, whichever comes first. For C:\a/b.txt and length
    // 10 the result is b.txt; with length 3 only the backslash is seen and the result is a/b.txt.
    for (unsigned i = 0; i < length && path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\')
            name = path + i + 1;
    return name;
}
