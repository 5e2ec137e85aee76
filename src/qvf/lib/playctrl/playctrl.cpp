/*
 * Plays streams on a fixed table of ports, each with its own decode thread. PlayM4_InputData
 * appends bytes to a port's source buffer under g_lock and wakes the thread; RunPort takes the
 * whole batch, lets the lock go, decodes and calls back. A port is taken, opened and then played;
 * stopping, closing or freeing it joins the thread first. The PlayCtrl functions at the end force
 * failures, queue ready-made frames and show the recorded calls and state.
 */
#include "qvf/lib/playctrl/playctrl.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "orx/log/orx_log.h"
#include "qvf/lib/playctrl/playctrl_decoder.h"
#include "qvf/lib/playctrl/playctrl_stream.h"

using playctrl::StreamFormat;

namespace {

const size_t kMaxCallLog = 256;

struct ScriptedFrame {
    std::vector<uint8_t> data;
    PLAYM4_FRAME_INFO info;
};

// Slots are reused, so PlayM4_GetPort and CloseLocked put the fields back to a fresh state. The
// decode thread waits on wake, PlayCtrlWaitIdle on idle.
struct Port {
    bool inUse = false;
    bool open = false;
    bool playing = false;
    bool sound = false;
    bool scripted = false;
    bool quit = false;
    bool busy = false;  // the thread works on what it took
    uint32_t openMode = 0;
    uint32_t displayBuffers = 0;
    uint32_t bufferSize = 0;
    uint32_t resets = 0;  // ResetSourceBuffer calls: the thread starts its decoding afresh
    PLAYM4_DECODE_CALLBACK callback = nullptr;
    void *user = nullptr;
    std::vector<uint8_t> header;
    std::vector<uint8_t> source;  // fed, not yet taken by the thread
    std::vector<uint8_t> input;   // scripted: everything fed
    std::deque<ScriptedFrame> script;
    StreamFormat format = playctrl::FORMAT_UNKNOWN;
    std::thread thread;
    std::condition_variable wake;
    std::condition_variable idle;
};

// State below is guarded by g_lock. The lock and the ports are never destroyed: a decode thread
// still running at exit must not meet a destroyed table.
std::mutex &g_lock = *new std::mutex;
Port *const g_ports = new Port[PLAYM4_MAX_PORTS];
bool g_scripted = false;
uint32_t g_failures = 0;
std::deque<std::string> g_calls;
PlayCtrlNetState g_net;

void Record(const char *name, int32_t port)
{
    // At 256 entries the oldest is dropped, so a log that is not taken holds the latest calls
    // only.
    if (g_calls.size() == kMaxCallLog)
        g_calls.pop_front();
    g_calls.push_back(std::string(name) + "(" + (port >= 0 ? std::to_string(port) : std::string()) + ")");
}

// The port in use at index port, or null.
Port *Find(int32_t port)
{
    if (port < 0 || port >= PLAYM4_MAX_PORTS || !g_ports[port].inUse)
        return nullptr;
    return &g_ports[port];
}

bool Failing(uint32_t bit) { return (g_failures & bit) != 0; }

// Something the thread can take: queued frames, or bytes whose format is known.
bool HasWork(const Port &p)
{
    // Bytes too few to tell the format stay in source and do not wake the thread for work; the
    // next feed joins them.
    return !p.script.empty() || (!p.source.empty() && (p.scripted || p.format != playctrl::FORMAT_UNKNOWN));
}

// The port's decode thread: takes what was fed or queued, decodes or hands it out, and calls
// back without the lock.
void RunPort(int32_t index)
{
    Port &p = g_ports[index];
    // The decoder lives and dies with this thread, so PlayM4_Stop followed by PlayM4_Play starts
    // with a new one.
    std::unique_ptr<playctrl::CPortDecoder> decoder;
    uint32_t decoderResets = 0;
    std::vector<uint8_t> bytes;
    std::deque<ScriptedFrame> frames;
    // What the thread took with its last batch; the decoder's sink reads them.
    PLAYM4_DECODE_CALLBACK callback = nullptr;
    void *user = nullptr;
    bool sound = false;
    auto deliver = [&](uint8_t *data, int32_t size, PLAYM4_FRAME_INFO &info) {
        bool audio = info.nType == PLAYM4_OUT_AUDIO8K || info.nType == PLAYM4_OUT_AUDIO16;
        if (callback && (sound || !audio))
            callback(index, reinterpret_cast<char *>(data), size, &info, user, 0);
    };
    std::unique_lock<std::mutex> lock(g_lock);
    for (;;) {
        p.wake.wait(lock, [&] { return p.quit || HasWork(p); });
        // Quitting comes before pending work. What is still queued stays in the port: a later
        // PlayM4_Play handles it, CloseLocked drops it.
        if (p.quit)
            break;
        // Swapping empties source at once, so the feeder has the full bufferSize again while this
        // batch is being decoded.
        bytes.swap(p.source);
        p.source.clear();
        frames.swap(p.script);
        // Set under the same lock as the swap; otherwise PlayCtrlWaitIdle could see empty queues
        // and report idle before the batch is handled.
        p.busy = true;
        // These copies hold for the whole batch. A callback, user pointer or sound setting changed
        // meanwhile counts from the next batch, so the old user pointer must stay valid until then
        // or until the thread has ended.
        callback = p.callback;
        user = p.user;
        sound = p.sound;
        bool scripted = p.scripted;
        StreamFormat format = p.format;
        // Only this thread touches the decoder, so a reset reaches it as a changed count. Several
        // resets between two batches act as one, and a batch already being decoded still finishes
        // with the old decoder.
        if (decoderResets != p.resets) {
            decoder.reset();
            decoderResets = p.resets;
        }
        lock.unlock();

        if (!scripted && !bytes.empty()) {
            // The format is known here, since HasWork lets the bytes of an unscripted port through
            // only then.
            if (!decoder)
                decoder.reset(new playctrl::CPortDecoder(index, format, deliver));
            decoder->SetAudio(sound);
            decoder->Feed(bytes.data(), bytes.size());
        }
        for (ScriptedFrame &f : frames)
            deliver(f.data.data(), static_cast<int32_t>(f.data.size()), f.info);
        // Needed before the next swap, which would otherwise put the delivered frames back into
        // the port's script and play them again.
        frames.clear();
        bytes.clear();

        lock.lock();
        p.busy = false;
        p.idle.notify_all();
    }
}

// Ends the port's thread; called with the lock held, which it lets go while it waits.
void EndThread(std::unique_lock<std::mutex> &lock, Port &p)
{
    if (!p.thread.joinable())
        return;
    p.quit = true;
    p.wake.notify_all();
    std::thread t = std::move(p.thread);
    // The thread needs g_lock to see quit and to leave, so joining with the lock held would never
    // return. Port state can change during the wait.
    lock.unlock();
    t.join();
    lock.lock();
    // Cleared again, or the thread of the next PlayM4_Play would end at once.
    p.quit = false;
    p.playing = false;
    p.busy = false;
    p.idle.notify_all();
}

// Stop, close and free refuse when this is true: a callback asking for them would make the thread
// wait for itself.
bool OnPortThread(const Port &p) { return p.thread.joinable() && p.thread.get_id() == std::this_thread::get_id(); }

// Closes the stream of a port (its thread already ended).
void CloseLocked(Port &p)
{
    // Called for a newly taken port too. The recorded input is left alone, so a test can still
    // read it after PlayM4_CloseStream; PlayM4_GetPort clears it.
    p.open = false;
    p.sound = false;
    p.header.clear();
    p.source.clear();
    p.source.shrink_to_fit();
    p.script.clear();
    p.format = playctrl::FORMAT_UNKNOWN;
    p.bufferSize = 0;
    ++p.resets;
}

}  // namespace

PLAYM4_BOOL PlayM4_GetPort(int32_t *port)
{
    std::lock_guard<std::mutex> g(g_lock);
    Record("PlayM4_GetPort", -1);
    // The call is recorded before this check, so a forced failure still shows up in the log. The
    // other recorded calls keep the same order.
    if (!port || Failing(PLAYCTRL_FAIL_GET_PORT))
        return 0;
    for (int32_t i = 0; i < PLAYM4_MAX_PORTS; ++i) {
        Port &p = g_ports[i];
        if (p.inUse || p.thread.joinable())
            continue;
        p.inUse = true;
        // Copied once, so switching the scripted mode later does not change ports already taken.
        p.scripted = g_scripted;
        p.openMode = PLAYM4_STREAM_REALTIME;
        p.displayBuffers = 0;
        p.callback = nullptr;
        p.user = nullptr;
        p.input.clear();
        CloseLocked(p);
        *port = i;
        return 1;
    }
    ORX_LOG_ERROR("PlayCtrl: all %d ports are in use", PLAYM4_MAX_PORTS);
    return 0;
}

PLAYM4_BOOL PlayM4_SetStreamOpenMode(int32_t port, uint32_t mode)
{
    std::lock_guard<std::mutex> g(g_lock);
    Record("PlayM4_SetStreamOpenMode", port);
    Port *p = Find(port);
    if (!p || p->open || mode > PLAYM4_STREAM_FILE || Failing(PLAYCTRL_FAIL_OPEN_MODE))
        return 0;
    p->openMode = mode;
    return 1;
}

PLAYM4_BOOL PlayM4_SetDecCallBackMend(int32_t port, PLAYM4_DECODE_CALLBACK callback, void *user)
{
    std::lock_guard<std::mutex> g(g_lock);
    Record("PlayM4_SetDecCallBackMend", port);
    Port *p = Find(port);
    if (!p || Failing(PLAYCTRL_FAIL_CALLBACK))
        return 0;
    p->callback = callback;
    p->user = user;
    return 1;
}

PLAYM4_BOOL PlayM4_OpenStream(int32_t port, uint8_t *header, uint32_t headerSize, uint32_t bufferSize)
{
    std::lock_guard<std::mutex> g(g_lock);
    Record("PlayM4_OpenStream", port);
    Port *p = Find(port);
    if (!p || p->open || Failing(PLAYCTRL_FAIL_OPEN_STREAM))
        return 0;
    // The header must be exactly 40 bytes and the buffer 1 to 67108864 bytes. A refusal leaves the
    // port closed, so opening can be tried again.
    if (!header || headerSize != PLAYM4_HEADER_SIZE || bufferSize == 0 || bufferSize > PLAYM4_MAX_SOURCE_BUFFER) {
        ORX_LOG_ERROR("PlayCtrl port[%d] refuses a stream header of %u bytes with a buffer of %u bytes", port,
                      headerSize, bufferSize);
        return 0;
    }
    p->header.assign(header, header + headerSize);
    p->bufferSize = bufferSize;
    p->open = true;
    return 1;
}

PLAYM4_BOOL PlayM4_SetDisplayBuf(int32_t port, uint32_t count)
{
    std::lock_guard<std::mutex> g(g_lock);
    Record("PlayM4_SetDisplayBuf", port);
    Port *p = Find(port);
    if (!p || count == 0 || Failing(PLAYCTRL_FAIL_DISPLAY_BUF))
        return 0;
    p->displayBuffers = count;
    return 1;
}

PLAYM4_BOOL PlayM4_Play(int32_t port, void *)
{
    std::lock_guard<std::mutex> g(g_lock);
    Record("PlayM4_Play", port);
    Port *p = Find(port);
    if (!p || !p->open || Failing(PLAYCTRL_FAIL_PLAY))
        return 0;
    // A second call while playing succeeds and starts nothing.
    if (p->playing)
        return 1;
    try {
        // The new thread first waits for g_lock, held here until return, so it runs only after
        // playing is set.
        p->thread = std::thread(RunPort, port);
    } catch (const std::system_error &) {
        ORX_LOG_ERROR("PlayCtrl port[%d] cannot start its decode thread", port);
        return 0;
    }
    p->playing = true;
    return 1;
}

PLAYM4_BOOL PlayM4_PlaySoundShare(int32_t port)
{
    std::lock_guard<std::mutex> g(g_lock);
    Record("PlayM4_PlaySoundShare", port);
    Port *p = Find(port);
    if (!p || !p->playing || Failing(PLAYCTRL_FAIL_SOUND))
        return 0;
    // Stays on across PlayM4_Stop and a new PlayM4_Play; closing the stream turns it off.
    p->sound = true;
    return 1;
}

PLAYM4_BOOL PlayM4_InputData(int32_t port, uint8_t *data, uint32_t size)
{
    std::lock_guard<std::mutex> g(g_lock);
    Port *p = Find(port);
    if (!p || !p->open || !data || size == 0)
        return 0;
    // A piece is taken whole or not at all: with a buffer of 1000 bytes and 900 waiting, 200 more
    // are refused. source never exceeds bufferSize, so the subtraction cannot wrap. A piece larger
    // than the buffer is refused even when nothing waits.
    if (size > p->bufferSize - p->source.size())
        return 0;  // full: the caller may feed it again later
    if (p->scripted) {
        p->input.insert(p->input.end(), data, data + size);
    } else {
        if (p->format == playctrl::FORMAT_UNSUPPORTED)
            return 0;
        if (p->format == playctrl::FORMAT_UNKNOWN) {
            // Told from the first bytes after the header; a short start waits for more.
            std::vector<uint8_t> start(p->source);
            // Bytes still waiting come first: 3 waiting and 100 new ones give 19 to look at.
            start.insert(start.end(), data, data + std::min<uint32_t>(size, 16));
            p->format = playctrl::DetectFormat(start.data(), start.size());
            if (p->format == playctrl::FORMAT_UNSUPPORTED) {
                ORX_LOG_ERROR("PlayCtrl port[%d] stream is neither a program stream nor H.264 Annex-B: not decoded",
                              port);
                // The format stays FORMAT_UNSUPPORTED, so later feeds stop at the check above
                // without another log line, until a reset or a close.
                p->source.clear();
                return 0;
            }
        }
    }
    // An open port takes bytes before it plays; they wait here for the thread.
    p->source.insert(p->source.end(), data, data + size);
    p->wake.notify_all();
    return 1;
}

PLAYM4_BOOL PlayM4_ResetSourceBuffer(int32_t port)
{
    std::lock_guard<std::mutex> g(g_lock);
    Record("PlayM4_ResetSourceBuffer", port);
    Port *p = Find(port);
    if (!p || !p->open || Failing(PLAYCTRL_FAIL_RESET))
        return 0;
    // The port stays open with its header and buffer size. The format is told anew from the next
    // bytes, which must therefore begin like a stream.
    p->source.clear();
    p->format = playctrl::FORMAT_UNKNOWN;
    ++p->resets;
    return 1;
}

PLAYM4_BOOL PlayM4_StopSoundShare(int32_t port)
{
    std::lock_guard<std::mutex> g(g_lock);
    Record("PlayM4_StopSoundShare", port);
    Port *p = Find(port);
    if (!p)
        return 0;
    // Audio of a batch the thread has already taken is still handed out.
    p->sound = false;
    return 1;
}

PLAYM4_BOOL PlayM4_Stop(int32_t port)
{
    std::unique_lock<std::mutex> lock(g_lock);
    Record("PlayM4_Stop", port);
    Port *p = Find(port);
    if (!p || OnPortThread(*p))
        return 0;
    // The stream stays open, and a port that was not playing answers success too.
    EndThread(lock, *p);
    return 1;
}

PLAYM4_BOOL PlayM4_CloseStream(int32_t port)
{
    std::unique_lock<std::mutex> lock(g_lock);
    Record("PlayM4_CloseStream", port);
    Port *p = Find(port);
    if (!p || OnPortThread(*p))
        return 0;
    EndThread(lock, *p);
    // Read before CloseLocked clears it. A port without an open stream is cleaned up all the same
    // but answers 0.
    bool wasOpen = p->open;
    CloseLocked(*p);
    return wasOpen ? 1 : 0;
}

PLAYM4_BOOL PlayM4_FreePort(int32_t port)
{
    std::unique_lock<std::mutex> lock(g_lock);
    Record("PlayM4_FreePort", port);
    Port *p = Find(port);
    if (!p || OnPortThread(*p))
        return 0;
    // inUse stays true while the lock is released for the join, so PlayM4_GetPort cannot hand the
    // port out before it is cleared.
    EndThread(lock, *p);
    CloseLocked(*p);
    p->callback = nullptr;
    p->user = nullptr;
    p->inUse = false;
    return 1;
}

PLAYM4_BOOL NET_DVR_Init()
{
    std::lock_guard<std::mutex> g(g_lock);
    Record("NET_DVR_Init", -1);
    ++g_net.users;
    ++g_net.inits;
    return 1;
}

PLAYM4_BOOL NET_DVR_Cleanup()
{
    std::lock_guard<std::mutex> g(g_lock);
    Record("NET_DVR_Cleanup", -1);
    // Counted before the check: one init and two cleanups leave users 0 and cleanups 2, and the
    // second cleanup answers 0.
    ++g_net.cleanups;
    if (g_net.users == 0)
        return 0;
    --g_net.users;
    return 1;
}

// ---------------------------------------------------------------- test face

void PlayCtrlSetFailures(uint32_t mask)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_failures = mask;
}

void PlayCtrlSetScripted(bool scripted)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_scripted = scripted;
}

bool PlayCtrlScriptFrame(int32_t port, const void *data, size_t size, const PLAYM4_FRAME_INFO &info)
{
    std::lock_guard<std::mutex> g(g_lock);
    Port *p = Find(port);
    if (!p || !p->scripted)
        return false;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    // Null data queues an empty frame whatever the size, so a test can send the info alone.
    p->script.push_back(ScriptedFrame{std::vector<uint8_t>(bytes, bytes + (bytes ? size : 0)), info});
    p->wake.notify_all();
    return true;
}

bool PlayCtrlWaitIdle(int32_t port, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_lock);
    Port *p = Find(port);
    if (!p || !p->playing)
        return false;
    // Bytes whose format is still unknown count as idle. The wait also ends when the thread is
    // stopped, and the last test turns that into false.
    return p->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return !p->playing || (!HasWork(*p) && !p->busy); }) &&
           p->playing;
}

PlayCtrlPortState PlayCtrlGetPortState(int32_t port)
{
    std::lock_guard<std::mutex> g(g_lock);
    PlayCtrlPortState s;
    Port *p = Find(port);
    if (!p)
        return s;
    s.inUse = true;
    s.open = p->open;
    s.playing = p->playing;
    s.sound = p->sound;
    s.scripted = p->scripted;
    s.openMode = p->openMode;
    s.bufferSize = p->bufferSize;
    s.displayBuffers = p->displayBuffers;
    s.header = p->header;
    s.input = p->input;
    return s;
}

std::vector<std::string> PlayCtrlTakeCalls()
{
    std::lock_guard<std::mutex> g(g_lock);
    // Copied and cleared under one lock, so a call made meanwhile lands in this take or the next,
    // never in neither.
    std::vector<std::string> out(g_calls.begin(), g_calls.end());
    g_calls.clear();
    return out;
}

PlayCtrlNetState PlayCtrlGetNetState()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_net;
}
