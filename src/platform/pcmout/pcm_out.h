// PCM output: the layer the sound player plays through, in place of DirectSound. One device is
// one output stream with a ring of equal blocks (one ALSA period is one block); the player
// writes block by block and waits until the device has room for one more.
//
// Devices: ALSA PCMs (libasound2; ALSA's null PCM, which never holds a writer back, is paced by
// the monotonic clock as if it played at the format's rate), and memory devices of our own
// (CPcmNullSink) that consume at the byte rate of the monotonic clock, or of a clock the test
// moves by hand, and record what they consumed, for tests and CI.
// A device is named to the player by a GUID text, "%08x-%04x-%04x-%016x": the first 16 bytes
// of the MD5 of the device name, in order (the text is that digest in hex with hyphens). An
// empty text is ALSA's "default". PcmOutListDevices keeps the process's name-to-GUID table.
//
// Results are DirectSound's numbers and names (PcmOutResultName), so log lines read as they
// always did; an ALSA error maps to the nearest name (PcmOutResultOfAlsa, plus snd_strerror).
//
// Volume: hundredths of a decibel (0 full, -10000 silence), applied in software to each block
// written; levels above 0 are read as 0.
//
// Threads: a device is driven by one thread at a time (the player's control calls, then its
// play thread); SetVolume and the sinks may be used from any thread.
#ifndef PLATFORM_PCMOUT_PCM_OUT_H_
#define PLATFORM_PCMOUT_PCM_OUT_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum : int32_t {
    PCMOUT_OK = 0,
    PCMERR_UNSUPPORTED = static_cast<int32_t>(0x80004001),
    PCMERR_GENERIC = static_cast<int32_t>(0x80004005),
    PCMERR_ACCESSDENIED = static_cast<int32_t>(0x80070005),
    PCMERR_OUTOFMEMORY = static_cast<int32_t>(0x8007000E),
    PCMERR_INVALIDPARAM = static_cast<int32_t>(0x80070057),
    PCMERR_INVALIDCALL = static_cast<int32_t>(0x88780032),
    PCMERR_BADFORMAT = static_cast<int32_t>(0x88780064),
    PCMERR_NODRIVER = static_cast<int32_t>(0x88780078),
    PCMERR_BUFFERLOST = static_cast<int32_t>(0x88780096),
    PCMERR_OTHERAPPHASPRIO = static_cast<int32_t>(0x887800A0),
    PCMERR_UNINITIALIZED = static_cast<int32_t>(0x887800AA)
};

// "DS_OK", "DSERR_..." for the DirectSound result codes; "unknown" for any other.
const char *PcmOutResultName(int32_t code);
// The nearest result code of a negative ALSA error.
int32_t PcmOutResultOfAlsa(int err);

// ---------------------------------------------------------------- device names

enum { PCMOUT_GUID_BYTES = 16, PCMOUT_MAX_GUID_TEXT = 127 };

// The GUID of a device name and its text.
void PcmOutGuidOfName(const std::string &name, uint8_t guid[PCMOUT_GUID_BYTES]);
std::string PcmOutGuidText(const uint8_t guid[PCMOUT_GUID_BYTES]);
// Parses a GUID text (at most 127 characters); false when it is not one.
bool PcmOutParseGuid(const std::string &text, uint8_t guid[PCMOUT_GUID_BYTES]);

struct SPcmOutDeviceInfo {
    std::string name;         // ALSA PCM name ("default", "sysdefault:CARD=..."), or a sink's
    std::string description;
    std::string guid;         // its GUID text
};

// ALSA's output PCMs (as aplay -L lists them) and the registered sinks; refreshes the table.
std::vector<SPcmOutDeviceInfo> PcmOutListDevices();
// The device name of a GUID text from the table (refreshed once on a miss); false if unknown.
bool PcmOutNameOfGuid(const std::string &guidText, std::string &name);

// ---------------------------------------------------------------- devices

struct SPcmOutFormat {
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    uint32_t BlockAlign() const { return static_cast<uint32_t>(channels * (bitsPerSample / 8)); }
    uint32_t BytesPerSecond() const { return BlockAlign() * static_cast<uint32_t>(sampleRate); }
};

struct SPcmOutCaps {
    uint32_t flags = 0;
    uint32_t minSampleRate = 0;
    uint32_t maxSampleRate = 0;
};

enum EPcmOutWait { PCMOUT_WAIT_BLOCK = 0, PCMOUT_WAIT_STOP = 1, PCMOUT_WAIT_TIMEOUT = 2 };

class IPcmOutDevice {
public:
    virtual ~IPcmOutDevice() {}
    virtual int32_t GetCaps(SPcmOutCaps &caps) = 0;
    // A ring of `blocks` blocks of blockBytes (a whole number of sample frames each), prepared
    // and stopped. Wait reports room once at least wakeFreeBlocks blocks are free.
    virtual int32_t CreateBuffer(const SPcmOutFormat &format, uint32_t blockBytes, uint32_t blocks,
                                 uint32_t wakeFreeBlocks) = 0;
    // Queues one block (blockBytes) behind what is queued; the volume is applied to data first.
    virtual int32_t WriteBlock(uint8_t *data, uint32_t bytes) = 0;
    virtual int32_t Play() = 0;
    // Stops and drops what is queued; Play may follow.
    virtual int32_t Stop() = 0;
    // Waits for room for one block, for stopFd to become readable, or timeoutMs.
    virtual EPcmOutWait Wait(int stopFd, int timeoutMs) = 0;
    // Byte offsets in the ring: where the device plays, and where the next block goes.
    virtual int32_t GetCurrentPosition(uint32_t *play, uint32_t *write) = 0;
    virtual void SetVolume(int32_t level) = 0;
    virtual int32_t GetVolume() const = 0;
};

// Opens the device of the GUID (null: ALSA's default). Null with *result set on failure;
// *errorText receives ALSA's own text of the failure when there is one.
std::unique_ptr<IPcmOutDevice> PcmOutCreate(const uint8_t *guid, int32_t *result, std::string *errorText = nullptr);

// Scales signed 16- and 32-bit or unsigned 8-bit samples by the level; 0 leaves them as they are.
void PcmOutApplyVolume(uint8_t *data, uint32_t bytes, int32_t bitsPerSample, int32_t level);

// ---------------------------------------------------------------- memory devices

// A memory device's far end: registered under a name, it becomes a device of the list; every
// device opened on it consumes at the byte rate of the monotonic clock (or of the sink's hand
// clock, once DriveClockByHand was called) and appends what it consumed here.
class CPcmNullSink {
public:
    explicit CPcmNullSink(const std::string &name);
    ~CPcmNullSink();  // unregisters
    CPcmNullSink(const CPcmNullSink &) = delete;
    CPcmNullSink &operator=(const CPcmNullSink &) = delete;

    const std::string &Name() const { return m_name; }
    std::string GuidText() const;

    // What was consumed so far (blocks are consumed whole or in part as time passes).
    std::string Consumed();
    uint64_t ConsumedBytes();
    uint32_t BlocksWritten();
    // Devices currently open on the sink, and the volume level of the last block written.
    int OpenDevices();
    int32_t LastVolume();
    // The format of the last buffer a device made on the sink (all zero before any).
    SPcmOutFormat Format();
    // Every Open fails with this result from now on (PCMOUT_OK: opens succeed).
    void FailOpen(int32_t result);
    // From now on the devices' clock stands still but for AdvanceClock, so a loaded machine
    // cannot starve a device whose player was slow to be scheduled. Call before Play.
    void DriveClockByHand();
    void AdvanceClock(int64_t micros);

    // What the sink shares with the devices open on it: a device may outlive its sink (a test
    // that ends while a player still runs); it then plays into a state nobody reads.
    struct State;

private:
    std::string m_name;
    std::shared_ptr<State> m_state;
};

#endif  // PLATFORM_PCMOUT_PCM_OUT_H_
