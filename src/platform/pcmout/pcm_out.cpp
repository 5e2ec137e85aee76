// The layer's shared part: result names, device names and GUIDs, the volume, and the memory
// devices (CPcmNullSink and the device that consumes into it).
#include "platform/pcmout/pcm_out.h"

#include <openssl/evp.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "platform/pcmout/pcm_out_internal.h"

namespace {

struct ResultName {
    uint32_t code;
    const char *name;
};

// The codes are kept unsigned, so PcmOutResultName casts its signed argument before comparing.
// 0x0878000A and 0x8878000A differ only in the top bit and share one name. Every PCMERR_ value of
// the header has a row; a new one needs a row too, or it is logged as "unknown".
const ResultName kResultNames[] = {
    {0x00000000, "DS_OK"},
    {0x0878000A, "DS_NO_VIRTUALIZATION"},
    {0x8878000A, "DS_NO_VIRTUALIZATION"},
    {0x80004001, "DSERR_UNSUPPORTED"},
    {0x80004002, "DSERR_NOINTERFACE"},
    {0x80004005, "DSERR_GENERIC"},
    {0x80040110, "DSERR_NOAGGREGATION"},
    {0x80070005, "DSERR_ACCESSDENIED"},
    {0x8007000E, "DSERR_OUTOFMEMORY"},
    {0x80070057, "DSERR_INVALIDPARAM"},
    {0x8878001E, "DSERR_CONTROLUNAVAIL"},
    {0x88780032, "DSERR_INVALIDCALL"},
    {0x88780046, "DSERR_PRIOLEVELNEEDED"},
    {0x88780064, "DSERR_BADFORMAT"},
    {0x88780078, "DSERR_NODRIVER"},
    {0x88780082, "DSERR_ALREADYINITIALIZED"},
    {0x88780096, "DSERR_BUFFERLOST"},
    {0x887800A0, "DSERR_OTHERAPPHASPRIO"},
    {0x887800AA, "DSERR_UNINITIALIZED"},
};

// The process's sinks and the name-to-GUID table of the last listing.
struct Registry {
    // Guards both maps. PcmOutCreate takes a State's mutex while holding this one, so code that
    // holds a State's mutex must not lock the registry, or the two could deadlock.
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<CPcmNullSink::State>> sinks;  // by name
    // Keyed by the GUID text exactly as PcmOutGuidText prints it, in lower-case hex, so a lookup
    // with upper-case digits misses.
    std::map<std::string, std::string> guidToName;
};

// The function-local static makes the first call construct the registry, even when that call comes
// from another file's static initialiser. Since it is not destroyed, a sink with static storage
// can still unregister itself at exit.
Registry &TheRegistry()
{
    static Registry *r = new Registry;  // lives as long as the process
    return *r;
}

int64_t MonotonicMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

// Held through shared_ptr by the sink and by each device open on it, so whichever goes last frees
// it. The methods here take the mutex themselves and it is not recursive: a caller that already
// holds it must touch the fields directly, as the CPcmNullSink accessors do.
struct CPcmNullSink::State {
    std::mutex mutex;
    std::string consumed;
    uint32_t blocks = 0;
    int open = 0;
    int32_t lastVolume = 0;
    SPcmOutFormat format;
    int32_t openResult = PCMOUT_OK;
    bool handClock = false;
    // Starts at 0, unrelated to the origin of the monotonic clock. A start time taken from one
    // clock means nothing against the other, which is why the switch to the hand clock has to come
    // before Play.
    int64_t handMicros = 0;

    void OnOpen(int delta)
    {
        std::lock_guard<std::mutex> g(mutex);
        open += delta;
    }
    void OnConsumed(const uint8_t *data, size_t bytes)
    {
        std::lock_guard<std::mutex> g(mutex);
        consumed.append(reinterpret_cast<const char *>(data), bytes);
    }
    void OnFormat(const SPcmOutFormat &f)
    {
        std::lock_guard<std::mutex> g(mutex);
        format = f;
    }
    void OnBlockWritten(int32_t level)
    {
        std::lock_guard<std::mutex> g(mutex);
        ++blocks;
        lastVolume = level;
    }
    // Asked by PcmOutCreate before it builds a device, so a refused open does not show up in the
    // open count.
    int32_t OpenResult()
    {
        std::lock_guard<std::mutex> g(mutex);
        return openResult;
    }
    bool ClockByHand()
    {
        std::lock_guard<std::mutex> g(mutex);
        return handClock;
    }
    int64_t NowMicros()  // the hand clock, or the monotonic clock
    {
        {
            std::lock_guard<std::mutex> g(mutex);
            if (handClock)
                return handMicros;
        }
        return MonotonicMicros();
    }
};

namespace {

// A device of a sink: the ring is a queue of written bytes; consumption runs at the byte rate
// from Play on and stops at what was written.
class CNullDevice : public IPcmOutDevice {
public:
    explicit CNullDevice(std::shared_ptr<CPcmNullSink::State> sink) : m_sink(std::move(sink)) { m_sink->OnOpen(1); }
    ~CNullDevice() override { m_sink->OnOpen(-1); }

    int32_t GetCaps(SPcmOutCaps &caps) override
    {
        caps.flags = PCMOUT_CAPS_SECONDARY;
        caps.minSampleRate = 100;
        caps.maxSampleRate = 200000;
        return PCMOUT_OK;
    }
    int32_t CreateBuffer(const SPcmOutFormat &format, uint32_t blockBytes, uint32_t blocks,
                         uint32_t wakeFreeBlocks) override
    {
        const int32_t bits = format.bitsPerSample;
        // The checks run left to right: BytesPerSecond being nonzero rules out zero channels and a
        // zero rate, so the modulo by BlockAlign here and the division by the byte rate in Wait
        // cannot divide by zero. With 16-bit stereo a block of 1764 bytes passes (441 frames of 4
        // bytes) and 1766 is refused.
        if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || format.BytesPerSecond() == 0 || blockBytes == 0 ||
            blocks == 0 || blockBytes % format.BlockAlign() != 0)
            return PCMERR_BADFORMAT;
        m_format = format;
        m_sink->OnFormat(format);
        m_nBlockBytes = blockBytes;
        m_nBlocks = blocks;
        // More free blocks than the ring has can never exist, so without the cap Wait would time
        // out even on an empty ring.
        m_nWakeFree = std::min(wakeFreeBlocks, blocks);
        Stop();
        return PCMOUT_OK;
    }
    int32_t WriteBlock(uint8_t *data, uint32_t bytes) override
    {
        if (!m_nBlockBytes)
            return PCMERR_UNINITIALIZED;
        // Brings consumption up to date first, so room that has opened since the last call counts
        // in the check below.
        Advance();
        // Room is counted in bytes, not whole blocks. With 4 blocks of 1764 the ring holds 7056:
        // 5292 queued plus 1764 just fits, and one byte more is refused with the caller's data
        // still unscaled.
        if (Queued() + bytes > static_cast<uint64_t>(m_nBlockBytes) * m_nBlocks)
            return PCMERR_INVALIDCALL;  // no room: the caller waits first
        // Read once, because SetVolume may run on another thread: the level the samples are scaled
        // with is then the one the sink records. The scaling happens in the caller's buffer.
        const int32_t level = m_nVolume;
        PcmOutApplyVolume(data, bytes, m_format.bitsPerSample, level);
        m_pending.append(reinterpret_cast<const char *>(data), bytes);
        m_nWritten += bytes;
        m_sink->OnBlockWritten(level);
        return PCMOUT_OK;
    }
    int32_t Play() override
    {
        if (!m_nBlockBytes)
            return PCMERR_UNINITIALIZED;
        // A second Play while playing must not move the start point, or the time elapsed since the
        // last Advance would be lost.
        if (!m_bPlaying) {
            m_bPlaying = true;
            m_nStartMicros = m_sink->NowMicros();
            m_nStartConsumed = m_nConsumed;
        }
        return PCMOUT_OK;
    }
    int32_t Stop() override
    {
        // Bytes already due by the clock go to the sink before the rest is dropped, so the record
        // holds what would have been heard up to this moment.
        Advance();
        m_bPlaying = false;
        m_pending.clear();
        // Both counters go back to 0 together with the queue, which also puts the play and write
        // positions at the start of the ring.
        m_nWritten = m_nConsumed = 0;
        return PCMOUT_OK;
    }
    // Room is checked first, then the deadline, and stopFd only while sleeping; a caller that
    // always finds room therefore never gets PCMOUT_WAIT_STOP. The deadline runs on the monotonic
    // clock even when the sink's clock is moved by hand. A timeout of zero or less checks once and
    // returns.
    EPcmOutWait Wait(int stopFd, int timeoutMs) override
    {
        const int64_t end = MonotonicMicros() + static_cast<int64_t>(timeoutMs) * 1000;
        for (;;) {
            Advance();
            if (FreeBlocks() >= m_nWakeFree && m_nBlockBytes)
                return PCMOUT_WAIT_BLOCK;
            const int64_t now = MonotonicMicros();
            if (now >= end)
                return PCMOUT_WAIT_TIMEOUT;
            // A device that is stopped and full consumes nothing, so by default the sleep lasts
            // for all the time that remains, and only stopFd can end it early.
            int64_t waitUs = end - now;
            if (m_sink->ClockByHand()) {
                waitUs = std::min<int64_t>(waitUs, 1000);  // the clock moves elsewhere: look again soon
            } else if (m_bPlaying) {
                // Until enough has been consumed for one more free block.
                const uint64_t free = static_cast<uint64_t>(m_nBlockBytes) * m_nBlocks - Queued();
                // Positive here, since fewer than m_nWakeFree whole blocks are free. With blocks
                // of 1764 bytes, two wanted and 2000 bytes free, 1528 more must be consumed; at
                // 176400 bytes a second that is 8662 microseconds, plus one against rounding down.
                const uint64_t need = static_cast<uint64_t>(m_nBlockBytes) * m_nWakeFree - free;
                const int64_t us = static_cast<int64_t>(need * 1000000 / m_format.BytesPerSecond()) + 1;
                waitUs = std::min(waitUs, us);
            }
            pollfd p{stopFd, POLLIN, 0};
            // Rounded up to whole milliseconds: a wait of 1 to 999 microseconds would otherwise
            // become 0 and the loop would spin. A negative stopFd passes no descriptors, which
            // makes poll a plain sleep. An interrupted poll just goes round again with the time
            // recomputed.
            const int ms = static_cast<int>((waitUs + 999) / 1000);
            if (::poll(&p, stopFd >= 0 ? 1 : 0, ms) > 0 && (p.revents & POLLIN))
                return PCMOUT_WAIT_STOP;
        }
    }
    int32_t GetCurrentPosition(uint32_t *play, uint32_t *write) override
    {
        if (!m_nBlockBytes)
            return PCMERR_UNINITIALIZED;
        Advance();
        // The counters grow from the last Stop without wrapping; only the reported offsets wrap.
        // With a ring of 7056 bytes, 8820 written gives a write offset of 1764.
        const uint64_t ring = static_cast<uint64_t>(m_nBlockBytes) * m_nBlocks;
        if (play)
            *play = static_cast<uint32_t>(m_nConsumed % ring);
        if (write)
            *write = static_cast<uint32_t>(m_nWritten % ring);
        return PCMOUT_OK;
    }
    void SetVolume(int32_t level) override { m_nVolume = std::min(level, 0); }
    int32_t GetVolume() const override { return m_nVolume; }

private:
    uint64_t Queued() const { return m_nWritten - m_nConsumed; }
    // Counts whole blocks only: 6000 bytes queued in a ring of 7056 leave 1056 free, which is no
    // block of 1764 yet.
    uint32_t FreeBlocks() const
    {
        const uint64_t ring = static_cast<uint64_t>(m_nBlockBytes) * m_nBlocks;
        return m_nBlockBytes ? static_cast<uint32_t>((ring - Queued()) / m_nBlockBytes) : 0;
    }
    // Consumes what the clock allows since Play.
    void Advance()
    {
        if (!m_bPlaying || !m_nBlockBytes)
            return;
        const int64_t now = m_sink->NowMicros();
        const uint64_t elapsedUs = static_cast<uint64_t>(now - m_nStartMicros);
        // Computed from the start point rather than added up call by call, so rounding does not
        // build up however often this runs. At 176400 bytes a second, 5 ms gives 882 bytes, cut to
        // 880 so that a 4-byte frame is never split.
        uint64_t due = m_nStartConsumed + elapsedUs * m_format.BytesPerSecond() / 1000000;
        due -= due % m_format.BlockAlign();
        // Cannot pass what was written, which keeps m_nConsumed at or below m_nWritten and the
        // unsigned difference in Queued from wrapping.
        const uint64_t upTo = std::min(due, m_nWritten);
        if (upTo <= m_nConsumed)
            return;
        const size_t n = static_cast<size_t>(upTo - m_nConsumed);
        m_sink->OnConsumed(reinterpret_cast<const uint8_t *>(m_pending.data()), n);
        m_pending.erase(0, n);
        m_nConsumed = upTo;
        if (due > m_nWritten) {
            // Ran dry: the clock restarts when data comes again, as a device that underran.
            m_nStartMicros = now;
            m_nStartConsumed = m_nConsumed;
        }
    }

    std::shared_ptr<CPcmNullSink::State> m_sink;
    SPcmOutFormat m_format;
    uint32_t m_nBlockBytes = 0;
    uint32_t m_nBlocks = 0;
    uint32_t m_nWakeFree = 1;
    bool m_bPlaying = false;
    int64_t m_nStartMicros = 0;
    uint64_t m_nStartConsumed = 0;
    uint64_t m_nWritten = 0;
    uint64_t m_nConsumed = 0;
    // Its first byte is the one at m_nConsumed and its size equals Queued(), so the writing,
    // consuming and stopping code must change the string and the counters together.
    std::string m_pending;  // written, not yet consumed
    // Atomic because SetVolume may come from any thread while the play thread writes; the other
    // members belong to the one thread driving the device.
    std::atomic<int32_t> m_nVolume{0};
};

}  // namespace

const char *PcmOutResultName(int32_t code)
{
    for (const ResultName &r : kResultNames)
        if (r.code == static_cast<uint32_t>(code))
            return r.name;
    return "unknown";
}

// Takes the negative errno style of ALSA calls, such as -EBUSY. A positive value matches no case
// and comes out as PCMERR_GENERIC. EPIPE is ALSA's underrun and ESTRPIPE a suspended stream; both
// are reported as a lost buffer.
int32_t PcmOutResultOfAlsa(int err)
{
    switch (-err) {
    case 0:
        return PCMOUT_OK;
    case ENOMEM:
        return PCMERR_OUTOFMEMORY;
    case EINVAL:
        return PCMERR_INVALIDPARAM;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return PCMERR_NODRIVER;
    case EBUSY:
    case EAGAIN:
        return PCMERR_OTHERAPPHASPRIO;
    case EACCES:
    case EPERM:
        return PCMERR_ACCESSDENIED;
    case EPIPE:
    case ESTRPIPE:
        return PCMERR_BUFFERLOST;
    case EBADFD:
        return PCMERR_UNINITIALIZED;
    case ENOSYS:
    case EOPNOTSUPP:
        return PCMERR_UNSUPPORTED;
    default:
        return PCMERR_GENERIC;
    }
}

// ---------------------------------------------------------------- names

void PcmOutGuidOfName(const std::string &name, uint8_t guid[PCMOUT_GUID_BYTES])
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Cleared first so that a failed digest, for instance where the crypto library refuses MD5,
    // leaves defined bytes and not stack garbage.
    std::memset(guid, 0, PCMOUT_GUID_BYTES);
    if (EVP_Digest(name.data(), name.size(), digest, &len, EVP_md5(), nullptr) == 1 && len >= PCMOUT_GUID_BYTES)
        std::memcpy(guid, digest, PCMOUT_GUID_BYTES);
}

std::string PcmOutGuidText(const uint8_t g[PCMOUT_GUID_BYTES])
{
    // Needs 37: 32 hex digits, 4 hyphens and the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x%02x%02x", g[0], g[1],
                  g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

bool PcmOutParseGuid(const std::string &text, uint8_t guid[PCMOUT_GUID_BYTES])
{
    if (text.size() > PCMOUT_MAX_GUID_TEXT)
        return false;
    // One byte longer than the longest accepted text, and zeroed, so sscanf finds a terminator.
    char buf[PCMOUT_MAX_GUID_TEXT + 1];
    std::memset(buf, 0, sizeof buf);
    std::memcpy(buf, text.data(), text.size());
    unsigned int d1 = 0;
    unsigned short d2 = 0, d3 = 0;
    unsigned char d4[8];
    int consumed = 0;
    // %n is not counted in the 11 conversions. It gives the length read, and comparing that with
    // the text's size refuses trailing characters as well as an embedded NUL.
    if (std::sscanf(buf, "%08x-%04hx-%04hx-%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%n", &d1, &d2, &d3, &d4[0],
                    &d4[1], &d4[2], &d4[3], &d4[4], &d4[5], &d4[6], &d4[7], &consumed) != 11 ||
        static_cast<size_t>(consumed) != text.size())
        return false;
    // Takes the numbers apart from the high byte down, whatever the machine's byte order:
    // "12345678-..." becomes 12 34 56 78. This is the order PcmOutGuidText prints, so text and
    // bytes convert back and forth. guid stays untouched on failure.
    const uint8_t out[PCMOUT_GUID_BYTES] = {static_cast<uint8_t>(d1 >> 24), static_cast<uint8_t>(d1 >> 16),
                                            static_cast<uint8_t>(d1 >> 8),  static_cast<uint8_t>(d1),
                                            static_cast<uint8_t>(d2 >> 8),  static_cast<uint8_t>(d2),
                                            static_cast<uint8_t>(d3 >> 8),  static_cast<uint8_t>(d3),
                                            d4[0], d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]};
    std::memcpy(guid, out, PCMOUT_GUID_BYTES);
    return true;
}

std::vector<SPcmOutDeviceInfo> PcmOutListDevices()
{
    // ALSA is asked before the lock is taken, so a slow enumeration does not hold up sinks being
    // registered or devices being opened.
    std::vector<SPcmOutDeviceInfo> list = PcmOutAlsaDevices();
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    for (const auto &s : r.sinks)
        list.push_back({s.first, s.first, ""});  // a sink describes itself by its name
    // Rebuilt from nothing, so the GUIDs of devices that have gone stop resolving after a listing.
    r.guidToName.clear();
    for (SPcmOutDeviceInfo &d : list) {
        uint8_t guid[PCMOUT_GUID_BYTES];
        PcmOutGuidOfName(d.name, guid);
        d.guid = PcmOutGuidText(guid);
        r.guidToName[d.guid] = d.name;
    }
    return list;
}

bool PcmOutNameOfGuid(const std::string &guidText, std::string &name)
{
    // The first pass uses the table as it is; the second lists the devices again, for one that
    // appeared since. The listing must run before the lock below, as it takes the same mutex. On a
    // miss name is left alone.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            PcmOutListDevices();
        Registry &r = TheRegistry();
        std::lock_guard<std::mutex> g(r.mutex);
        auto it = r.guidToName.find(guidText);
        if (it != r.guidToName.end()) {
            name = it->second;
            return true;
        }
    }
    return false;
}

std::unique_ptr<IPcmOutDevice> PcmOutCreate(const uint8_t *guid, int32_t *result, std::string *errorText)
{
    std::string name = "default";
    if (guid && !PcmOutNameOfGuid(PcmOutGuidText(guid), name)) {
        if (result)
            *result = PCMERR_NODRIVER;
        return nullptr;
    }
    {
        Registry &r = TheRegistry();
        std::lock_guard<std::mutex> g(r.mutex);
        // Sinks are looked up before ALSA, so a sink registered as "default" also catches opens
        // with a null GUID. The lock is held until the device has its own reference to the state,
        // and is released before ALSA is opened.
        auto it = r.sinks.find(name);
        if (it != r.sinks.end()) {
            const int32_t rc = it->second->OpenResult();
            if (result)
                *result = rc;
            if (rc != PCMOUT_OK)
                return nullptr;
            return std::unique_ptr<IPcmOutDevice>(new CNullDevice(it->second));
        }
    }
    return PcmOutAlsaOpen(name, result, errorText);
}

// ---------------------------------------------------------------- volume

void PcmOutApplyVolume(uint8_t *data, uint32_t bytes, int32_t bitsPerSample, int32_t level)
{
    if (level >= 0 || !data)
        return;
    // Hundredths of a decibel to an amplitude factor: -2000 is -20 dB, a gain of 0.1. The level is
    // below 0 here, so the gain is below 1 and no scaled sample can leave its type's range.
    const double gain = std::pow(10.0, level / 2000.0);
    // A gain that rounds every sample to silence (a muted player's) is the silence itself:
    // no rounding sample by sample, a hundred blocks a second for every muted tile.
    if ((bitsPerSample == 8 || bitsPerSample == 16) && gain * (bitsPerSample == 8 ? 128.0 : 32768.0) < 0.5) {
        // Silence is 128 for unsigned 8-bit samples and 0 for 16-bit ones. An odd last byte of
        // 16-bit data is left as it is, as in the loop below.
        std::memset(data, bitsPerSample == 8 ? 128 : 0, bitsPerSample == 16 ? bytes & ~1u : bytes);
        return;
    }
    switch (bitsPerSample) {
    case 8:
        // Scaled around the midpoint: 228 at a gain of 0.1 is 100 above 128, becomes 10 above, and
        // is stored as 138.
        for (uint32_t i = 0; i < bytes; ++i)
            data[i] = static_cast<uint8_t>(std::lround((data[i] - 128) * gain) + 128);
        break;
    case 16:
        for (uint32_t i = 0; i + 1 < bytes; i += 2) {
            int16_t s;
            // Copied through memcpy since data is a byte pointer with no promise of alignment.
            std::memcpy(&s, data + i, 2);
            s = static_cast<int16_t>(std::lround(s * gain));
            std::memcpy(data + i, &s, 2);
        }
        break;
    case 32:
        for (uint32_t i = 0; i + 3 < bytes; i += 4) {
            int32_t s;
            std::memcpy(&s, data + i, 4);
            s = static_cast<int32_t>(std::llround(s * gain));
            std::memcpy(data + i, &s, 4);
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- sinks

CPcmNullSink::CPcmNullSink(const std::string &name) : m_name(name), m_state(std::make_shared<State>())
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    // A second sink of the same name takes over the entry. Devices already open on the first keep
    // its state; later opens reach the new one.
    r.sinks[m_name] = m_state;
}

CPcmNullSink::~CPcmNullSink()
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.sinks.find(m_name);
    // The state is compared, not just the name, so a sink whose entry was taken over does not
    // unregister its successor.
    if (it != r.sinks.end() && it->second == m_state)
        r.sinks.erase(it);
}

std::string CPcmNullSink::GuidText() const
{
    uint8_t guid[PCMOUT_GUID_BYTES];
    PcmOutGuidOfName(m_name, guid);
    return PcmOutGuidText(guid);
}

std::string CPcmNullSink::Consumed()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->consumed;
}

uint64_t CPcmNullSink::ConsumedBytes()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->consumed.size();
}

uint32_t CPcmNullSink::BlocksWritten()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->blocks;
}

int CPcmNullSink::OpenDevices()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->open;
}

int32_t CPcmNullSink::LastVolume()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->lastVolume;
}

SPcmOutFormat CPcmNullSink::Format()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->format;
}

// Affects later opens only; devices already open go on working.
void CPcmNullSink::FailOpen(int32_t result)
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    m_state->openResult = result;
}

void CPcmNullSink::DriveClockByHand()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    m_state->handClock = true;
}

void CPcmNullSink::AdvanceClock(int64_t micros)
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    // Zero and negative steps are ignored so that the hand clock never runs backwards: Advance
    // turns the elapsed time into an unsigned number, and a negative one would become huge.
    if (micros > 0)
        m_state->handMicros += micros;
}
