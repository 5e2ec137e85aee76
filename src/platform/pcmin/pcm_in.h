// PCM input: the layer microphones are captured through, in place of DirectSound capture. One
// device is one capture stream with a ring of equal periods; its reader waits for data, asks
// how much is waiting and reads whole periods.
//
// Devices: ALSA capture PCMs (libasound2) and memory sources of our own (CPcmInMemorySource),
// whose bytes are pushed by a test: a memory device is paced by whoever pushes, so tests drive
// time by hand, and a test can make the reader's wait time out at once (Stall).
// Devices listed are microphones: ALSA's null device and the PCMs that only stand on the default
// device or a sound server are left out, and "default" leads the list, once, only when a card's
// capture PCM is there to stand behind it. On a machine without a microphone the list holds only
// the memory sources and test PCMs a test installs.
// Device numbers: n >= 0 is entry n (counted from 0) of PcmInListDevices; a number outside the
// list opens ALSA's "default" (so with a card, 0 and every number past the end are the default).
//
// Results: 0, or a negative errno (ALSA's own error codes).
//
// Capture endpoint: the simple-mixer "Capture" control of the default card (volume and switch);
// where there is none (no card, as in CI), a stored endpoint of this process (level 1.0,
// unmuted) stands in, and tests may set it.
//
// Threads: a device is driven by one thread at a time (its owner's calls, then its reader).
// Memory sources and the endpoint may be used from any thread.
#ifndef PLATFORM_PCMIN_PCM_IN_H_
#define PLATFORM_PCMIN_PCM_IN_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SPcmInFormat {
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    uint32_t BlockAlign() const { return channels * (bitsPerSample / 8); }
};

enum EPcmInWait { PCMIN_WAIT_DATA = 0, PCMIN_WAIT_STOP = 1, PCMIN_WAIT_TIMEOUT = 2, PCMIN_WAIT_FAILED = 3 };

class IPcmInDevice {
public:
    virtual ~IPcmInDevice() {}
    // A ring of `periods` periods of periodBytes (a whole number of sample frames), prepared
    // and stopped. Wait reports data once one period is waiting.
    virtual int Configure(const SPcmInFormat &format, uint32_t periodBytes, uint32_t periods) = 0;
    virtual int Start() = 0;
    // Stops and drops what is waiting; Start may follow.
    virtual int Stop() = 0;
    // Waits for one period of data, for stopFd to become readable, or timeoutMs.
    virtual EPcmInWait Wait(int stopFd, int timeoutMs) = 0;
    // Bytes waiting to be read (an overrun is recovered from and reads 0); negative on failure.
    virtual int64_t Available() = 0;
    // Reads exactly bytes (at most Available()); bytes read, or negative.
    virtual int64_t Read(uint8_t *data, uint32_t bytes) = 0;
    // Overruns met so far (data the reader was too late for).
    virtual uint32_t Overruns() const = 0;
};

struct SPcmInDeviceInfo {
    std::string name;  // ALSA PCM name, or a memory source's
    std::string description;
};

// The microphones among ALSA's capture PCMs (as arecord -L lists them), then the registered
// memory sources.
std::vector<SPcmInDeviceInfo> PcmInListDevices();
// Which of ALSA's capture PCMs, in arecord -L's order, are listed (the rule above).
std::vector<SPcmInDeviceInfo> PcmInMicrophonesOf(const std::vector<SPcmInDeviceInfo> &pcms);
// The name a device number opens ("default" outside the list).
std::string PcmInDeviceName(int32_t device);
// Opens a device by name (PcmInDeviceName gives a number's); null with *result (and ALSA's
// text of the failure) set.
std::unique_ptr<IPcmInDevice> PcmInOpenName(const std::string &name, int *result, std::string *errorText = nullptr);

// How many microphones the machine has: the devices of its sound cards that have a capture
// stream (as arecord -l lists them; ALSA's virtual PCMs are not counted), plus the registered
// memory sources. 0 on a machine without a microphone.
int PcmInCountCaptureDevices();
// Leave the machine's cards out of the count (on = true), so that a test decides it with memory
// sources alone.
void PcmInLeaveOutCards(bool on);

// ---------------------------------------------------------------- capture endpoint

// Level as a scalar 0.0 .. 1.0 and the mute state; false when the endpoint cannot be reached.
bool PcmInGetCaptureLevel(double *scalar);
bool PcmInSetCaptureLevel(double scalar);
bool PcmInGetCaptureMute(bool *mute);
bool PcmInSetCaptureMute(bool mute);

// The capture level of the card a device belongs to: "CARD=x" in its name, or "hw:N" / "plughw:N",
// reach that card's control; any other name (ALSA's default, a memory source) the default
// card's, as above. With the stored endpoint in use every device shares it.
std::string PcmInMixerOfDevice(const std::string &device);
bool PcmInGetDeviceCaptureLevel(const std::string &device, double *scalar);
bool PcmInSetDeviceCaptureLevel(const std::string &device, double scalar);

// The stored endpoint: used in place of the card's (on = true, as when there is no card), its
// values, and whether it exists at all (absent: every endpoint call fails).
void PcmInUseStoredEndpoint(bool on);
void PcmInSetStoredEndpoint(bool present, double scalar, bool mute);

// ---------------------------------------------------------------- memory sources

// A memory device's near end: registered under a name it becomes a device of the list; the
// bytes pushed are what devices opened on it read, in order.
class CPcmInMemorySource {
public:
    explicit CPcmInMemorySource(const std::string &name);
    // Unregisters. A device still open on it stays usable (it shares the source's state) and
    // reads nothing more.
    ~CPcmInMemorySource();
    CPcmInMemorySource(const CPcmInMemorySource &) = delete;
    CPcmInMemorySource &operator=(const CPcmInMemorySource &) = delete;

    const std::string &Name() const { return m_name; }
    // Queues bytes for the open device (dropped while none is started).
    void Push(const void *data, size_t bytes);
    // The reader's current or next wait ends as timed out.
    void Stall();
    // Every open fails with this result from now on (0: opens succeed).
    void FailOpen(int result);
    int OpenDevices();
    int StartedDevices();
    // How many times a device was started on this source, restarts included.
    int Starts();
    // Waits (at most timeoutMs) until a started device has read everything pushed.
    bool WaitDrained(int timeoutMs);

    // Internal, for the devices.
    struct State;
    std::shared_ptr<State> GetState() const { return m_state; }

private:
    std::string m_name;
    std::shared_ptr<State> m_state;
};

#endif  // PLATFORM_PCMIN_PCM_IN_H_
