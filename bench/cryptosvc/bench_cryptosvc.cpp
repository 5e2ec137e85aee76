// Frames of a real 1080p clip (made by ffmpeg at start: H.264 at 25 fps with I frames of
// 100-200 KB and P frames of 10-30 KB, Opus in 20 ms packets) encrypted, and I frames
// decrypted, through the crypto-module service: with the local software device (blocks of
// 4000 and 10000 bytes) and with the network device, cmdevice_sim on 127.0.0.1 (always 10000),
// whose socket this thread polls and hands to the service's handler as the reactor would.
// Frames are issued as a sender does, up to kWindow waiting for their replies; the replies go
// to a probe task that notes when each arrived. Per frame: latency from the issue to the
// reply's arrival (p50/p99), queued = frames still unanswered when the next was issued.
// Beside it, in the same process: `openssl speed -evp aes-256-gcm -bytes 16384` done through
// EVP (one context keyed once, 16384-byte updates), and OpenSSL sealing the I frames' blocks
// one by one with a fresh nonce each: as shipped (keyed and a random nonce drawn per block)
// and keyed once (per block only the next nonce of a counter is set), the fair peer of a
// service that keeps its key. Rates are the input frames' bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "platform/vdcs_intf/vdcs_intf.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/cryptosvc/cryptosvc.h"
#include "support/orx_test_child.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"

namespace {

enum { kSinkType = 15257, kSinkId = 92, kWindow = 8, kRing = 4096 };
typedef std::chrono::steady_clock Clock;

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// ---------------------------------------------------------------- the clip

struct Clip {
    std::vector<std::vector<unsigned char>> frames[3];  // Opus, P, I
    std::string error;
};

const char *const kClassName[3] = {"opus", "P", "I"};

Clip MakeClip(const std::string &dir)
{
    Clip clip;
    const std::string file = dir + "/clip.mkv";
    // Fixed quantiser, I frames far finer than P frames: the sizes of a 1080p call.
    const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=4 "
                             "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -c:v libx264 -preset veryfast "
                             "-qp 31 -x264-params keyint=25:ipratio=12 -pix_fmt yuv420p -c:a libopus -b:a 32k "
                             "-frame_duration 20 '" + file + "'";
    if (std::system(make.c_str()) != 0) {
        clip.error = "ffmpeg could not make the clip";
        return clip;
    }
    const std::string list = dir + "/packets.csv";
    const std::string probe = "ffprobe -v error -show_entries packet=codec_type,size,flags,pos -of csv=p=0 '" + file +
                              "' > '" + list + "'";
    if (std::system(probe.c_str()) != 0) {
        clip.error = "ffprobe could not list the packets";
        return clip;
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream rows(list);
    std::string row;
    while (std::getline(rows, row)) {
        std::stringstream ss(row);
        std::string type, size, pos, flags;
        std::getline(ss, type, ',');
        std::getline(ss, size, ',');
        std::getline(ss, pos, ',');
        std::getline(ss, flags, ',');
        const size_t n = std::strtoul(size.c_str(), nullptr, 10);
        size_t at = std::strtoul(pos.c_str(), nullptr, 10);
        if (n == 0 || n > bytes.size())
            continue;
        if (at + n > bytes.size())
            at = bytes.size() - n;
        const int cls = type == "audio" ? 0 : flags.find('K') != std::string::npos ? 2 : 1;
        clip.frames[cls].emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
    }
    for (auto &f : clip.frames)
        if (f.empty())
            clip.error = "the clip lacks a kind of frame";
    return clip;
}

// ---------------------------------------------------------------- the replies

struct Probe {
    Probe()
    {
        orx_test::TestNode();
        hooks.onMsg = [this](COrxMsg *m) {
            const int type = m->GetMsgType();
            if (type != CCmMsgEncryptRsp::kMsgType && type != CCmMsgDecryptRsp::kMsgType)
                return 0;
            CCmMsgEncryptRsp rsp;  // the decrypt answer has the same layout
            if (QVF_MSG::DecodeBinary(rsp, m->GetMessageBodyPtr(), static_cast<uint32_t>(m->GetBodyLen())) != 0)
                return 0;
            const uintptr_t index = reinterpret_cast<uintptr_t>(rsp.m_pUserData.m_ptr);
            arrived[index % kRing].store(NowNs(), std::memory_order_relaxed);
            if (rsp.m_pData.m_ptr) {
                if (keep.load()) {
                    auto *b = static_cast<unsigned char *>(rsp.m_pData.m_ptr);
                    std::lock_guard<std::mutex> g(lock);
                    kept.emplace_back(b, b + rsp.m_nDataLen);
                }
                RcRelease(rsp.m_pData.m_ptr);
            }
            replies.fetch_add(1, std::memory_order_release);
            return 0;
        };
        task = new orx_test::CProbeMqTask(&hooks);
        task->SetTaskType(kSinkType);
        CDispatcherCenter::LazyInstance()->RegistOrxTask(task, kSinkType, kSinkId, true);
    }
    COrxMsgAddr Addr() const { return COrxMsgAddr(1831, 1, kSinkType, kSinkId); }

    orx_test::ProbeHooks hooks;
    orx_test::CProbeMqTask *task = nullptr;
    std::atomic<long> replies{0};
    std::unique_ptr<std::atomic<int64_t>[]> arrived{new std::atomic<int64_t>[kRing]};
    std::atomic<bool> keep{false};
    std::mutex lock;
    std::vector<std::vector<unsigned char>> kept;
};

Probe &TheProbe()
{
    static Probe *probe = new Probe;  // never freed: the probe task may run while the program ends
    return *probe;
}

// ---------------------------------------------------------------- the devices

std::unique_ptr<orxtest::ChildProcess> g_sim;
std::thread *g_drain = nullptr;  // reads the simulator's lines away
std::atomic<bool> g_stopDrain{false};
void StopSim()
{
    g_stopDrain = true;
    if (g_drain)
        g_drain->join();
    if (g_sim)
        g_sim->Stop();
}

struct Rig {
    explicit Rig(bool network) : network(network)
    {
        Probe &probe = TheProbe();
        state = dir / "device.state";
        cmsim_enrol_user(state.c_str(), "alice", "pass-1234");
        cmsim_answer_net_auth(state.c_str(), 1);
        svc.SetTaskType(QVF_CRYPTO_MODULE_SERVICE_TYPE);
        svc.SetTaskID(QVF_CRYPTO_MODULE_SERVICE_ID);
        svc.AllocateTransactionList(QVF_CM_TRANSACTION_POOL);
        CCmMsgInitReq init;
        init.m_strUserId = "alice";
        init.m_strText = "pass-1234";
        if (network) {
            g_sim.reset(new orxtest::ChildProcess({CMDEVICE_SIM_PATH, "--state", state, "--port", "0"}));
            std::atexit(StopSim);
            std::string line;
            if (!g_sim->Started() || !g_sim->ReadLine(line) || line.rfind("listening ", 0) != 0) {
                error = "cmdevice_sim did not start";
                return;
            }
            // Its one line per frame is read away, or its pipe would fill and stall it.
            g_drain = new std::thread([] {
                std::string l;
                while (!g_stopDrain)
                    if (!g_sim->ReadLine(l, 100))
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // quiet, or it ended
            });
            init.m_nDevType = 1;
            init.m_strDcmServer = "127.0.0.1";
            init.m_nDcmPort = static_cast<uint16_t>(std::stoi(line.substr(10)));
            init.m_strKdcServer = "127.0.0.1";
            init.m_nKdcPort = 7000;
        } else {
            init.m_nDevType = 2;
            init.m_strDevPath = state.c_str();
            init.m_nParam = 1;
        }
        svc.OnOrxService(init, probe.Addr());
        // Local: started (5, flag 1); network: logged in, authenticated and woken (10000-byte blocks).
        auto ready = [&] { return network ? svc.GetCmState() == 4 && svc.GetBlockSize() == 10000 : svc.GetCmState() == 5; };
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!ready() && Clock::now() < end)
            Pump(20);
        if (!ready()) {
            error = "the device did not start";
            return;
        }
        CCmMsgStartSessionReq start;
        start.m_nSessionId = 7;
        start.m_nNetworkMode = 2;
        start.m_nCallType = 2;
        svc.OnOrxService(start, probe.Addr());
    }
    // Moves the local device to 10000-byte blocks (the wake-up answer 2304 does; it never goes back).
    void UseBlocks(uint32_t size)
    {
        if (network || svc.GetBlockSize() == size || size != 10000)
            return;
        CCmMsgCtrlReq ctrl;
        ctrl.m_nCtrlId = 4;
        svc.OnOrxService(ctrl, TheProbe().Addr());
    }
    // The reactor's round for the network device: what can be read goes to the handler.
    void Pump(int ms)
    {
        if (!network)
            return;
        CCmSocketAsyncConnector &c = svc.GetConnector();
        pollfd p{-1, 0, 0};
        if (c.HasSocket()) {
            p = {c.get_handle(), POLLOUT, 0};
            if (::poll(&p, 1, ms) == 1) {
                c.RetainServiceHandler();
                c.handle_output();
                c.ReleaseServiceHandler();
            }
        }
        if (CCmTcpHandler *h = svc.GetTcpHandler()) {
            p = {h->get_handle(), POLLIN, 0};
            if (::poll(&p, 1, ms) == 1) {
                h->RetainServiceHandler();
                h->handle_input();
                h->ReleaseServiceHandler();
            }
        }
    }

    bool network;
    std::string error;
    orxtest::TempDir dir;
    std::string state;
    CCryptosvc svc;
};

Rig &LocalRig()
{
    static Rig *rig = new Rig(false);
    return *rig;
}
Rig &NetworkRig()
{
    static Rig *rig = new Rig(true);
    return *rig;
}
const Clip &TheClip()
{
    static orxtest::TempDir *dir = new orxtest::TempDir;
    static Clip clip = MakeClip(dir->Path());
    return clip;
}

// ---------------------------------------------------------------- the runs

double MbitPerS(int64_t bytes, int64_t ns) { return ns > 0 ? static_cast<double>(bytes) * 8e3 / static_cast<double>(ns) : 0; }

int64_t Percentile(std::vector<int64_t> v, double q)
{
    if (v.empty())
        return 0;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

// Frames of one kind through one rig, up to kWindow unanswered.
void RunFrames(benchmark::State &st, Rig &rig, const std::vector<std::vector<unsigned char>> &frames, bool encrypt)
{
    Probe &probe = TheProbe();
    std::vector<int64_t> issued, latency;
    long sent = probe.replies.load();
    const long first = sent;
    double queuedSum = 0;
    int64_t bytes = 0;
    size_t next = 0;
    uintptr_t index = 0;
    auto collect = [&](long upTo) {
        // Latency of every frame answered so far (replies come in issue order).
        while (static_cast<long>(latency.size()) < upTo - first) {
            const size_t i = latency.size();
            latency.push_back(probe.arrived[(i + static_cast<size_t>(first)) % kRing].load() - issued[i]);
        }
    };
    const int64_t start = NowNs();
    for (auto _ : st) {
        while (sent - probe.replies.load(std::memory_order_acquire) >= kWindow) {
            if (rig.network)
                rig.Pump(5);
            else
                std::this_thread::yield();
        }
        queuedSum += static_cast<double>(sent - probe.replies.load());
        auto &f = frames[next++ % frames.size()];
        index = static_cast<uintptr_t>(sent);
        issued.push_back(NowNs());
        const int r = encrypt ? rig.svc.EncryptFrame(rig.svc.GetSession(7), 2, const_cast<unsigned char *>(f.data()), static_cast<unsigned>(f.size()),
                                                      32, reinterpret_cast<void *>(index), 0, TheProbe().Addr())
                              : rig.svc.DecryptFrame(rig.svc.GetSession(7), 2, const_cast<unsigned char *>(f.data()), static_cast<unsigned>(f.size()),
                                                      32, reinterpret_cast<void *>(index), 0, TheProbe().Addr());
        if (r != 0) {
            st.SkipWithError("the frame was refused");
            break;
        }
        ++sent;
        bytes += static_cast<int64_t>(f.size());
        if (rig.network)
            rig.Pump(0);
        collect(probe.replies.load(std::memory_order_acquire));
    }
    while (probe.replies.load(std::memory_order_acquire) < sent) {
        if (rig.network)
            rig.Pump(5);
        else
            std::this_thread::yield();
    }
    collect(sent);
    st.SetBytesProcessed(bytes);
    const double n = static_cast<double>(latency.size());
    st.counters["Mbit/s"] = MbitPerS(bytes, NowNs() - start);
    st.counters["p50_us"] = static_cast<double>(Percentile(latency, 0.50)) / 1e3;
    st.counters["p99_us"] = static_cast<double>(Percentile(latency, 0.99)) / 1e3;
    st.counters["queued"] = n > 0 ? queuedSum / n : 0;
    st.counters["frame_KB"] = n > 0 ? static_cast<double>(bytes) / n / 1024 : 0;
}

// args: kind (0 Opus, 1 P, 2 I), block size, device (0 local, 1 network)
Rig *Prepare(benchmark::State &st)
{
    const Clip &clip = TheClip();
    if (!clip.error.empty()) {
        st.SkipWithError(clip.error.c_str());
        return nullptr;
    }
    const bool network = st.range(2) == 1;
    const uint32_t block = static_cast<uint32_t>(st.range(1));
    if (network && block != 10000) {
        st.SkipWithError("a network device always takes 10000-byte blocks");
        return nullptr;
    }
    Rig &rig = network ? NetworkRig() : LocalRig();
    if (!rig.error.empty()) {
        st.SkipWithError(rig.error.c_str());
        return nullptr;
    }
    rig.UseBlocks(block);
    if (rig.svc.GetBlockSize() != block) {
        st.SkipWithError("block size cannot go back to 4000 in one device start");
        return nullptr;
    }
    st.SetLabel(std::string(kClassName[st.range(0)]) + (network ? " network" : " local"));
    return &rig;
}

void ServiceEncrypt(benchmark::State &st)
{
    if (Rig *rig = Prepare(st))
        RunFrames(st, *rig, TheClip().frames[st.range(0)], true);
}

void ServiceDecrypt(benchmark::State &st)
{
    Rig *rig = Prepare(st);
    if (!rig)
        return;
    // The clip's frames of this kind sealed once by the same device.
    Probe &probe = TheProbe();
    const auto &frames = TheClip().frames[st.range(0)];
    {
        std::lock_guard<std::mutex> g(probe.lock);
        probe.kept.clear();
    }
    probe.keep = true;
    long sent = probe.replies.load();
    for (auto &f : frames) {
        rig->svc.EncryptFrame(rig->svc.GetSession(7), 2, const_cast<unsigned char *>(f.data()),
                              static_cast<unsigned>(f.size()), 0, nullptr, 0, probe.Addr());
        ++sent;
        while (probe.replies.load() < sent)
            rig->Pump(5);
    }
    probe.keep = false;
    std::vector<std::vector<unsigned char>> sealed;
    {
        std::lock_guard<std::mutex> g(probe.lock);
        sealed.swap(probe.kept);
    }
    if (sealed.size() != frames.size()) {
        st.SkipWithError("the frames were not sealed");
        return;
    }
    RunFrames(st, *rig, sealed, false);
}

// The peer as `openssl speed -evp aes-256-gcm -bytes 16384` runs it: one context keyed once,
// 16384-byte updates.
void OpensslSpeed(benchmark::State &st)
{
    std::vector<unsigned char> in(16384, 0x5a), out(16384 + 32);
    unsigned char key[32], iv[12];
    RAND_bytes(key, sizeof key);
    RAND_bytes(iv, sizeof iv);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
    const int64_t start = NowNs();
    for (auto _ : st) {
        int w = 0;
        EVP_EncryptUpdate(ctx, out.data(), &w, in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    st.counters["Mbit/s"] = MbitPerS(static_cast<int64_t>(st.iterations()) * 16384, NowNs() - start);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 16384);
}

// The I frames' blocks sealed one by one into one output buffer: range(1) 0 keys the context
// and draws a random nonce per block; 1 keys it once and takes the next nonce of a counter.
void OpensslSealBlocks(benchmark::State &st)
{
    const bool keyedOnce = st.range(1) != 0;
    const Clip &clip = TheClip();
    if (!clip.error.empty()) {
        st.SkipWithError(clip.error.c_str());
        return;
    }
    const auto &frames = clip.frames[2];
    const size_t block = static_cast<size_t>(st.range(0));
    std::vector<unsigned char> out(400 * 1024);
    unsigned char key[32], nonce[12], tag[16];
    RAND_bytes(key, sizeof key);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    uint64_t counter = 0;
    if (keyedOnce) {
        RAND_bytes(nonce, sizeof nonce);
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nullptr);
    }
    size_t next = 0;
    int64_t bytes = 0;
    const int64_t start = NowNs();
    for (auto _ : st) {
        const auto &f = frames[next++ % frames.size()];
        size_t o = 0;
        for (size_t off = 0; off < f.size() && o + block + 64 < out.size(); off += block) {
            const int len = static_cast<int>(f.size() - off < block ? f.size() - off : block);
            int w = 0, t = 0;
            if (keyedOnce) {
                ++counter;
                std::memcpy(nonce + 4, &counter, sizeof counter);
                EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce);
            } else {
                RAND_bytes(nonce, sizeof nonce);
                EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
            }
            EVP_EncryptUpdate(ctx, out.data() + o, &w, f.data() + off, len);
            EVP_EncryptFinal_ex(ctx, out.data() + o + w, &t);
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag);
            o += static_cast<size_t>(w + t);
        }
        bytes += static_cast<int64_t>(f.size());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    st.counters["Mbit/s"] = MbitPerS(bytes, NowNs() - start);
    st.SetBytesProcessed(bytes);
}

// The keyed-once peer with the hand-over our answers take: each frame sealed into a block of
// its own (as the service gives the receiver its output block) and passed to a consumer
// thread through a locked queue whose consumer sleeps on a condition when it is empty, as
// the receiving task's does; the consumer frees it. Up to kWindow frames unanswered.
class PlainHandOver {
public:
    PlainHandOver() : thread_([this] { Consume(); }) {}
    ~PlainHandOver()
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
        }
        cond_.notify_one();
        thread_.join();
    }
    void Post(unsigned char *block)
    {
        bool wake;
        {
            std::lock_guard<std::mutex> g(lock_);
            queue_.push_back(block);
            wake = sleeping_;
            sleeping_ = false;
        }
        if (wake)
            cond_.notify_one();
    }
    std::atomic<long> taken{0};

private:
    void Consume()
    {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            while (queue_.empty() && !stop_) {
                sleeping_ = true;
                cond_.wait(g);
            }
            if (queue_.empty())
                return;
            unsigned char *b = queue_.front();
            queue_.pop_front();
            g.unlock();
            std::free(b);
            taken.fetch_add(1, std::memory_order_release);
            g.lock();
        }
    }
    std::mutex lock_;
    std::condition_variable cond_;
    std::deque<unsigned char *> queue_;
    bool sleeping_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// One frame sealed block by block by a context keyed once (counter nonces, the 4-byte session
// id as associated data, as the device seals): the blocks' output written one behind the
// other with each one's length in front, as the service closes a frame up.
struct KeyedOnceSealer {
    KeyedOnceSealer()
    {
        RAND_bytes(key, sizeof key);
        RAND_bytes(nonce, sizeof nonce);
        ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nullptr);
    }
    ~KeyedOnceSealer() { EVP_CIPHER_CTX_free(ctx); }
    // Returns the bytes written to out (room for (block + 128) per block).
    size_t Seal(const std::vector<unsigned char> &f, size_t block, unsigned char *out)
    {
        static const unsigned char aad[4] = {0, 0, 0, 7};
        size_t o = 0;
        for (size_t off = 0; off < f.size(); off += block) {
            const int len = static_cast<int>(f.size() - off < block ? f.size() - off : block);
            int w = 0, t = 0;
            ++counter;
            std::memcpy(nonce + 4, &counter, sizeof counter);
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce);
            EVP_EncryptUpdate(ctx, nullptr, &w, aad, sizeof aad);
            unsigned char *at = out + o + 2 + sizeof nonce;
            std::memcpy(out + o + 2, nonce, sizeof nonce);
            EVP_EncryptUpdate(ctx, at, &w, f.data() + off, len);
            EVP_EncryptFinal_ex(ctx, at + w, &t);
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, at + w + t);
            const size_t n = sizeof nonce + static_cast<size_t>(w + t) + 16;
            out[o] = static_cast<unsigned char>(n);
            out[o + 1] = static_cast<unsigned char>(n >> 8);
            o += 2 + n;
        }
        return o;
    }
    unsigned char key[32], nonce[12];
    uint64_t counter = 0;
    EVP_CIPHER_CTX *ctx = nullptr;
};

// Ours and the peers in alternating rounds of one run, I frames of the local device:
// ours (service, answers to the probe task), the keyed-once peer with the same hand-over
// (`peer_*`), and the bare keyed-once loop without one (`bare_*`). µs per frame and ratios.
void ServiceBesidePeer(benchmark::State &st)
{
    const uint32_t block = static_cast<uint32_t>(st.range(0));
    st.counters["block"] = block;
    const Clip &clip = TheClip();
    if (!clip.error.empty()) {
        st.SkipWithError(clip.error.c_str());
        return;
    }
    Rig &rig = LocalRig();
    if (!rig.error.empty()) {
        st.SkipWithError(rig.error.c_str());
        return;
    }
    rig.UseBlocks(block);
    if (rig.svc.GetBlockSize() != block) {
        st.SkipWithError("block size cannot go back to 4000 in one device start");
        return;
    }
    const auto &frames = clip.frames[2];
    Probe &probe = TheProbe();
    PlainHandOver hand;
    KeyedOnceSealer sealer;
    std::vector<unsigned char> bare((block + 128) * (400 * 1024 / block + 2));
    const size_t room = (block + 128) * ((150 * 1024) / block + 2);
    enum { kRound = 64 };
    int64_t ours = 0, peer = 0, direct = 0, n = 0, waited = 0;
    size_t next = 0;
    // Time spent waiting on the receiver, added to `waited`.
    auto wait = [&waited](auto done) {
        if (done())
            return;
        const int64_t from = NowNs();
        while (!done())
            std::this_thread::yield();
        waited += NowNs() - from;
    };
    int64_t oursWait = 0, peerWait = 0;
    for (auto _ : st) {
        // ours
        long sent = probe.replies.load();
        int64_t t0 = NowNs();
        for (int i = 0; i < kRound; ++i) {
            wait([&] { return sent - probe.replies.load(std::memory_order_acquire) < kWindow; });
            auto &f = frames[(next + static_cast<size_t>(i)) % frames.size()];
            void *user = reinterpret_cast<void *>(static_cast<uintptr_t>(sent));
            if (rig.svc.EncryptFrame(rig.svc.GetSession(7), 2, const_cast<unsigned char *>(f.data()),
                                     static_cast<unsigned>(f.size()), 32, user, 0, probe.Addr()) != 0) {
                st.SkipWithError("the frame was refused");
                return;
            }
            ++sent;
        }
        wait([&] { return probe.replies.load(std::memory_order_acquire) >= sent; });
        ours += NowNs() - t0;
        oursWait += waited;
        waited = 0;
        // the peer with the hand-over
        long posted = hand.taken.load();
        t0 = NowNs();
        for (int i = 0; i < kRound; ++i) {
            wait([&] { return posted - hand.taken.load(std::memory_order_acquire) < kWindow; });
            auto &f = frames[(next + static_cast<size_t>(i)) % frames.size()];
            auto *out = static_cast<unsigned char *>(std::malloc(32 + room));
            sealer.Seal(f, block, out + 32);
            hand.Post(out);
            ++posted;
        }
        wait([&] { return hand.taken.load(std::memory_order_acquire) >= posted; });
        peer += NowNs() - t0;
        peerWait += waited;
        waited = 0;
        // the bare loop
        t0 = NowNs();
        for (int i = 0; i < kRound; ++i) {
            auto &f = frames[(next + static_cast<size_t>(i)) % frames.size()];
            sealer.Seal(f, block, bare.data());
            benchmark::DoNotOptimize(bare.data());
        }
        direct += NowNs() - t0;
        next += kRound;
        n += kRound;
    }
    const double d = n ? static_cast<double>(n) * 1e3 : 1;
    st.counters["ours_us"] = static_cast<double>(ours) / d;
    st.counters["peer_us"] = static_cast<double>(peer) / d;
    st.counters["bare_us"] = static_cast<double>(direct) / d;
    st.counters["ours_wait_us"] = static_cast<double>(oursWait) / d;
    st.counters["peer_wait_us"] = static_cast<double>(peerWait) / d;
    st.counters["ratio"] = peer ? static_cast<double>(ours) / static_cast<double>(peer) : 0;
    st.counters["ratio_bare"] = direct ? static_cast<double>(ours) / static_cast<double>(direct) : 0;
}

// Every 4000-byte case of the local device runs before its first 10000-byte one.
void Local4000(benchmark::internal::Benchmark *b)
{
    for (int64_t kind : {0, 1, 2})
        b->Args({kind, 4000, 0});
}
void Local10000(benchmark::internal::Benchmark *b)
{
    for (int64_t kind : {0, 1, 2})
        b->Args({kind, 10000, 0});
}
void Network(benchmark::internal::Benchmark *b)
{
    for (int64_t kind : {0, 1, 2})
        b->Args({kind, 10000, 1});
}

BENCHMARK(OpensslSpeed)->UseRealTime();
BENCHMARK(OpensslSealBlocks)->ArgNames({"block", "keyed_once"})->ArgsProduct({{4000, 10000}, {0, 1}})->UseRealTime();
BENCHMARK(ServiceBesidePeer)->Arg(4000)->UseRealTime();
BENCHMARK(ServiceEncrypt)->Apply(Local4000)->UseRealTime();
BENCHMARK(ServiceDecrypt)->Args({2, 4000, 0})->UseRealTime();
BENCHMARK(ServiceBesidePeer)->Arg(10000)->UseRealTime();
BENCHMARK(ServiceEncrypt)->Apply(Local10000)->UseRealTime();
BENCHMARK(ServiceDecrypt)->Args({2, 10000, 0})->UseRealTime();
BENCHMARK(ServiceEncrypt)->Apply(Network)->UseRealTime();
BENCHMARK(ServiceDecrypt)->Args({2, 10000, 1})->UseRealTime();

} // namespace

BENCHMARK_MAIN();
