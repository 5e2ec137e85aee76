// The layer's shared part: the device list and numbers, the capture endpoint with its stored
// stand-in, and the memory sources with the device that reads them.
#include "platform/pcmin/pcm_in.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "platform/pcmin/pcm_in_internal.h"

// Lists capture devices, opens them by name and answers level and mute requests, choosing each
// time between ALSA and state kept in this process. A memory source enters a process-wide registry
// under its name; opening that name gives a device that shares the source's state, and other names
// go to ALSA. Pushed bytes gather in one queue under the state's mutex, and an eventfd wakes the
// reader that waits for a full period. A device has to be configured and started before pushes
// count. Where both locks are held, the registry's is taken before the state's.
struct CPcmInMemorySource::State {
    std::mutex mutex;
    std::condition_variable drained;
    // One queue serves the whole source: bytes read through one device are gone for the others.
    std::string queued;  // pushed, not yet read
    int wakeFd = -1;     // written on every push and stall
    bool stall = false;
    // PcmInOpenName copies this under the lock; anything but 0 refuses the open.
    int openResult = 0;
    int open = 0;
    // Devices between Start and Stop; Push and WaitDrained both depend on it.
    int started = 0;
    int starts = 0;  // every start so far

    // Non-blocking, so a reader that finds the counter already emptied by another gets an error at
    // once instead of hanging in read.
    State() : wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    // Runs when the last owner lets go, so the descriptor stays valid for a device that outlives
    // its source.
    ~State()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    State(const State &) = delete;
    State &operator=(const State &) = delete;
};

namespace {

// The process's memory sources and its stored endpoint.
struct Registry {
    // Guards every field below.
    std::mutex mutex;
    // Not owned: each source removes its own entry in its destructor.
    std::map<std::string, CPcmInMemorySource *> sources;
    bool cardsLeftOut = false;  // the capture-device count's test switch
    // Once set, by a test or by a card that could not be reached, it stays set until
    // PcmInUseStoredEndpoint(false).
    bool storedOnly = false;
    bool storedPresent = true;
    double storedLevel = 1.0;
    bool storedMute = false;
};

Registry &TheRegistry()
{
    // Never destroyed, so a source with static lifetime can still unregister while the process
    // exits.
    static Registry *r = new Registry;  // lives as long as the process
    return *r;
}

void Wake(int fd)
{
    // An eventfd takes an 8-byte count and adds it up: several writes before one read make a
    // single wake, so the reader goes by the queue's size, not by the number of wakes.
    const uint64_t one = 1;
    if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
        // a full counter still wakes the reader
    }
}

// A device of a memory source: reads what was pushed, in order.
class CMemoryDevice : public IPcmInDevice {
public:
    // The state is shared: a test may destroy the source before the chain stops the device.
    explicit CMemoryDevice(std::shared_ptr<CPcmInMemorySource::State> s) : m_s(std::move(s))
    {
        std::lock_guard<std::mutex> g(m_s->mutex);
        ++m_s->open;
    }
    ~CMemoryDevice() override
    {
        // Stop takes the same non-recursive mutex, so it has to finish before the lock below.
        Stop();
        std::lock_guard<std::mutex> g(m_s->mutex);
        --m_s->open;
    }

    int Configure(const SPcmInFormat &format, uint32_t periodBytes, uint32_t periods) override
    {
        // Bits and channels are tested first, so the remainder never divides by a zero frame size
        // from them. With 16-bit stereo a frame is 4 bytes: a period of 640 passes, 642 leaves 2
        // and is refused.
        const uint32_t bits = format.bitsPerSample;
        if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || format.channels == 0 || format.sampleRate == 0 ||
            periodBytes == 0 || periods == 0 || periodBytes % format.BlockAlign() != 0)
            return -EINVAL;
        Stop();
        m_nPeriod = periodBytes;
        return 0;
    }
    int Start() override
    {
        if (!m_nPeriod)
            return -EBADFD;
        std::lock_guard<std::mutex> g(m_s->mutex);
        // A repeated Start changes neither count, so Starts tells real transitions only.
        if (!m_bStarted) {
            m_bStarted = true;
            ++m_s->started;
            ++m_s->starts;
        }
        return 0;
    }
    int Stop() override
    {
        std::lock_guard<std::mutex> g(m_s->mutex);
        if (m_bStarted) {
            m_bStarted = false;
            --m_s->started;
        }
        m_s->queued.clear();
        // Waiters look again, but WaitDrained also wants a started device, so stopping the last
        // one does not pass for drained.
        m_s->drained.notify_all();
        return 0;
    }
    EPcmInWait Wait(int stopFd, int timeoutMs) override
    {
        // The deadline is fixed once: wakes that bring less than a period do not lengthen the
        // wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            {
                std::lock_guard<std::mutex> g(m_s->mutex);
                // Taken by one wait only, and ahead of data that is already queued.
                if (m_s->stall) {
                    m_s->stall = false;
                    return PCMIN_WAIT_TIMEOUT;
                }
                // Looked at before the clock, so a timeout of 0 still reports a waiting period.
                if (m_nPeriod && m_s->queued.size() >= m_nPeriod)
                    return PCMIN_WAIT_DATA;
            }
            // Whole milliseconds, rounded down: with 0.4 ms left the wait ends here.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return PCMIN_WAIT_TIMEOUT;
            // A push between the check above and this poll is not missed, because its count is
            // still in the eventfd and poll returns at once. Without a stop descriptor only the
            // first entry is passed.
            pollfd fds[2] = {{m_s->wakeFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            const int rc = ::poll(fds, stopFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
            if (rc < 0 && errno != EINTR)
                return PCMIN_WAIT_FAILED;
            // The count must be emptied, or poll would keep returning while less than a period is
            // queued. With a period of 640, a push of 320 wakes the loop, is too little and leads
            // back to poll; the next 320 gives PCMIN_WAIT_DATA.
            if (rc > 0 && (fds[0].revents & POLLIN)) {
                uint64_t n;
                if (::read(m_s->wakeFd, &n, sizeof n) < 0) {
                    // another reader took the count: the state is looked at again all the same
                }
            }
            if (rc > 0 && stopFd >= 0 && (fds[1].revents & POLLIN)) {
                // Data that is already waiting is served first, as the device's events come
                // before the stop request.
                std::lock_guard<std::mutex> g(m_s->mutex);
                return m_nPeriod && m_s->queued.size() >= m_nPeriod ? PCMIN_WAIT_DATA : PCMIN_WAIT_STOP;
            }
        }
    }
    int64_t Available() override
    {
        std::lock_guard<std::mutex> g(m_s->mutex);
        return m_bStarted ? static_cast<int64_t>(m_s->queued.size()) : 0;
    }
    int64_t Read(uint8_t *data, uint32_t bytes) override
    {
        std::lock_guard<std::mutex> g(m_s->mutex);
        if (!m_bStarted)
            return -EBADFD;
        // All or nothing: a request for more than is queued leaves the queue as it was.
        if (bytes > m_s->queued.size())
            return -EAGAIN;
        std::memcpy(data, m_s->queued.data(), bytes);
        m_s->queued.erase(0, bytes);
        if (m_s->queued.empty())
            m_s->drained.notify_all();
        return bytes;
    }
    uint32_t Overruns() const override { return 0; }

private:
    std::shared_ptr<CPcmInMemorySource::State> m_s;
    uint32_t m_nPeriod = 0;
    bool m_bStarted = false;  // guarded by the source's mutex
};

}  // namespace

// ---------------------------------------------------------------- devices

namespace {

// A PCM of a sound card ("hw:0", "plughw:CARD=x,DEV=0", "sysdefault:CARD=x", "dsnoop:CARD=x,...").
bool IsCardPcm(const std::string &name)
{
    // The prefixes count only at the start of the name, so "plughw:" needs its own test beside
    // "hw:".
    return name.find("CARD=") != std::string::npos || name.compare(0, 3, "hw:") == 0 ||
           name.compare(0, 7, "plughw:") == 0;
}

// ALSA's null device, and the PCMs that capture only what the default device or a sound server
// gives them (the sound servers and alsa-plugins' converters over "default").
bool IsVirtualPcm(const std::string &name)
{
    static const char *const kVirtual[] = {"null",     "default", "sysdefault", "pulse",  "pipewire",
                                           "jack",     "oss",     "upmix",      "vdownmix", "samplerate",
                                           "speexrate", "lavrate", "speex",     "a52"};
    // Whole names are compared: "sysdefault" is virtual, while "sysdefault:CARD=x" is kept as a
    // card's PCM.
    for (const char *v : kVirtual)
        if (name == v)
            return true;
    return false;
}

}  // namespace

// Keeps the incoming order. From "null", "default" and "hw:CARD=x,DEV=0" come "default" and the
// card's PCM; without the card's entry the result is empty.
std::vector<SPcmInDeviceInfo> PcmInMicrophonesOf(const std::vector<SPcmInDeviceInfo> &pcms)
{
    std::vector<SPcmInDeviceInfo> list;
    SPcmInDeviceInfo fallback{"default", "Default capture device"};
    bool card = false;
    for (const SPcmInDeviceInfo &d : pcms) {
        // Has to come before the virtual names are skipped, since "default" is one of them and its
        // description would be lost.
        if (d.name == "default" && !d.description.empty())
            fallback.description = d.description;
        if (IsVirtualPcm(d.name))
            continue;
        card = card || IsCardPcm(d.name);
        list.push_back(d);
    }
    if (card)
        list.insert(list.begin(), fallback);
    return list;
}

std::vector<SPcmInDeviceInfo> PcmInListDevices()
{
    // ALSA is asked before the lock is taken, so the scan does not hold up users of the registry.
    std::vector<SPcmInDeviceInfo> list = PcmInMicrophonesOf(PcmInAlsaDevices());
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    // The map is sorted by name, so registering a source can shift the numbers of those after it.
    for (const auto &s : r.sources)
        list.push_back({s.first, s.first});  // a memory source describes itself by its name
    return list;
}

int PcmInCountCaptureDevices()
{
    Registry &r = TheRegistry();
    bool cards;
    int sources;
    {
        // Copied out under the lock; the card scan then runs without it.
        std::lock_guard<std::mutex> g(r.mutex);
        cards = !r.cardsLeftOut;
        sources = static_cast<int>(r.sources.size());
    }
    return sources + (cards ? PcmInAlsaCardCaptureDevices() : 0);
}

void PcmInLeaveOutCards(bool on)
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.cardsLeftOut = on;
}

std::string PcmInDeviceName(int32_t device)
{
    if (device < 0)
        return "default";
    // The list is built anew for each call, so a number is only as lasting as the list. With three
    // entries, 2 names the last and 3 gives "default".
    const std::vector<SPcmInDeviceInfo> list = PcmInListDevices();
    return static_cast<size_t>(device) < list.size() ? list[static_cast<size_t>(device)].name : "default";
}

std::unique_ptr<IPcmInDevice> PcmInOpenName(const std::string &name, int *result, std::string *errorText)
{
    {
        Registry &r = TheRegistry();
        // Held until the state has been shared: a source being destroyed waits for this lock, so
        // the pointer found stays valid. Sources are looked up first and so hide an ALSA PCM of
        // the same name.
        std::lock_guard<std::mutex> g(r.mutex);
        auto it = r.sources.find(name);
        if (it != r.sources.end()) {
            std::shared_ptr<CPcmInMemorySource::State> s = it->second->GetState();
            int rc;
            {
                std::lock_guard<std::mutex> sg(s->mutex);
                rc = s->openResult;
            }
            if (result)
                *result = rc;
            if (rc != 0)
                return nullptr;
            // The device's constructor locks the state's mutex, which is why the block above has
            // already released it.
            return std::unique_ptr<IPcmInDevice>(new CMemoryDevice(std::move(s)));
        }
    }
    return PcmInAlsaOpen(name, result, errorText);
}

// ---------------------------------------------------------------- endpoint

namespace {

// Runs op on the stored endpoint when it stands in; false when it does not.
template <class Op>
bool OnStored(bool *ok, Op op)
{
    Registry &r = TheRegistry();
    // op runs under this lock, so it must not call anything that takes the registry's mutex. The
    // return value says whether the stored endpoint decides, *ok whether it exists.
    std::lock_guard<std::mutex> g(r.mutex);
    if (!r.storedOnly)
        return false;
    *ok = r.storedPresent;
    if (r.storedPresent)
        op(r);
    return true;
}

void UseStoredWhenNoCard()
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.storedOnly = true;
}

}  // namespace

bool PcmInGetCaptureLevel(double *scalar)
{
    bool ok = false;
    if (OnStored(&ok, [&](Registry &r) { *scalar = r.storedLevel; }))
        return ok;
    if (PcmInAlsaCaptureLevel("default", scalar, nullptr))
        return true;
    // Must come before the repeated call, which then ends in OnStored instead of trying the card
    // again.
    UseStoredWhenNoCard();
    return PcmInGetCaptureLevel(scalar);
}

bool PcmInSetCaptureLevel(double scalar)
{
    // Clamped before either endpoint sees it: 1.7 becomes 1.0 and -0.2 becomes 0.0.
    scalar = std::min(1.0, std::max(0.0, scalar));
    bool ok = false;
    if (OnStored(&ok, [&](Registry &r) { r.storedLevel = scalar; }))
        return ok;
    if (PcmInAlsaCaptureLevel("default", nullptr, &scalar))
        return true;
    UseStoredWhenNoCard();
    return PcmInSetCaptureLevel(scalar);
}

bool PcmInGetCaptureMute(bool *mute)
{
    bool ok = false;
    if (OnStored(&ok, [&](Registry &r) { *mute = r.storedMute; }))
        return ok;
    // The null argument picks the direction: here it reads, in the setter it writes.
    if (PcmInAlsaCaptureMute(mute, nullptr))
        return true;
    UseStoredWhenNoCard();
    return PcmInGetCaptureMute(mute);
}

bool PcmInSetCaptureMute(bool mute)
{
    bool ok = false;
    if (OnStored(&ok, [&](Registry &r) { r.storedMute = mute; }))
        return ok;
    if (PcmInAlsaCaptureMute(nullptr, &mute))
        return true;
    UseStoredWhenNoCard();
    return PcmInSetCaptureMute(mute);
}

std::string PcmInMixerOfDevice(const std::string &device)
{
    // "plughw:CARD=x,DEV=0" gives "hw:CARD=x". Without a comma find returns npos, the length
    // becomes huge and substr stops at the end of the name.
    const size_t card = device.find("CARD=");
    if (card != std::string::npos)
        return "hw:CARD=" + device.substr(card + 5, device.find(',', card) - (card + 5));
    for (const char *prefix : {"hw:", "plughw:"}) {
        const size_t n = std::strlen(prefix);
        // Only numbered cards pass: "plughw:1,0" gives "hw:1", while a name without a digit after
        // the prefix falls through to "default".
        if (device.compare(0, n, prefix) == 0 && device.size() > n && std::isdigit(static_cast<unsigned char>(device[n])))
            return "hw:" + device.substr(n, device.find(',', n) - n);
    }
    return "default";
}

bool PcmInGetDeviceCaptureLevel(const std::string &device, double *scalar)
{
    const std::string mixer = PcmInMixerOfDevice(device);
    if (mixer == "default")
        return PcmInGetCaptureLevel(scalar);
    bool ok = false;
    if (OnStored(&ok, [&](Registry &r) { *scalar = r.storedLevel; }))
        return ok;
    // A named card that fails is reported as false; unlike the default path, this does not switch
    // the process to the stored endpoint.
    return PcmInAlsaCaptureLevel(mixer, scalar, nullptr);
}

bool PcmInSetDeviceCaptureLevel(const std::string &device, double scalar)
{
    const std::string mixer = PcmInMixerOfDevice(device);
    if (mixer == "default")
        return PcmInSetCaptureLevel(scalar);
    scalar = std::min(1.0, std::max(0.0, scalar));
    bool ok = false;
    if (OnStored(&ok, [&](Registry &r) { r.storedLevel = scalar; }))
        return ok;
    return PcmInAlsaCaptureLevel(mixer, nullptr, &scalar);
}

void PcmInUseStoredEndpoint(bool on)
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    // The stored values survive switching; turning this off makes the next call try the card
    // again.
    r.storedOnly = on;
}

void PcmInSetStoredEndpoint(bool present, double scalar, bool mute)
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    // Sets the values only; whether they are used is still up to storedOnly. The level is kept as
    // given, without the setters' clamp.
    r.storedPresent = present;
    r.storedLevel = scalar;
    r.storedMute = mute;
}

// ---------------------------------------------------------------- memory sources

CPcmInMemorySource::CPcmInMemorySource(const std::string &name) : m_name(name), m_state(std::make_shared<State>())
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    // A later source of the same name takes over the entry; devices already open on the earlier
    // one keep its state.
    r.sources[m_name] = this;
}

CPcmInMemorySource::~CPcmInMemorySource()
{
    {
        Registry &r = TheRegistry();
        std::lock_guard<std::mutex> g(r.mutex);
        auto it = r.sources.find(m_name);
        // Without the comparison, an older source would unregister the newer one that took its
        // name.
        if (it != r.sources.end() && it->second == this)
            r.sources.erase(it);
    }
}

void CPcmInMemorySource::Push(const void *data, size_t bytes)
{
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        if (m_state->started == 0)
            return;
        m_state->queued.append(static_cast<const char *>(data), bytes);
    }
    // Written after the lock is released, so the woken reader does not run straight into a held
    // mutex.
    Wake(m_state->wakeFd);
}

void CPcmInMemorySource::Stall()
{
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        // A flag, not a count: two stalls before the next wait end only one wait. Unlike a push,
        // it is kept while no device is started.
        m_state->stall = true;
    }
    Wake(m_state->wakeFd);
}

void CPcmInMemorySource::FailOpen(int result)
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    // Devices already open are not affected; only PcmInOpenName looks at it.
    m_state->openResult = result;
}

int CPcmInMemorySource::OpenDevices()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->open;
}

int CPcmInMemorySource::StartedDevices()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->started;
}

int CPcmInMemorySource::Starts()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->starts;
}

bool CPcmInMemorySource::WaitDrained(int timeoutMs)
{
    std::unique_lock<std::mutex> g(m_state->mutex);
    // Returns at once if the condition already holds, and false if it does not by the timeout. An
    // empty queue means Read has taken the bytes, not that the reader is done with them.
    return m_state->drained.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_state->queued.empty() && m_state->started > 0; });
}
