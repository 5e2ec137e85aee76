// The vendor's play library and the use count of its network library, as the vendor decoder
// plug-in calls them: a table of ports, each with a kept 40-byte stream header, a source buffer
// of the size given at open, and, once playing, a decode thread of its own (the "vendor
// thread") that runs the decode callback.
//
// Formats: what follows the header is read as an MPEG program stream (H.264 or HEVC video,
// G.711 or AAC audio, through psunpack) or, when it does not start with a pack header, as an
// H.264 Annex-B stream, and decoded with FFmpeg. Input that is neither is refused: the port logs
// one line and PlayM4_InputData answers FALSE until the source buffer is reset. Pictures come
// back as YV12 (PLAYM4_OUT_YV12: luma, V, U, tightly packed, even sizes) with a millisecond
// time stamp and the frame rate; audio as 16-bit interleaved PCM (PLAYM4_OUT_AUDIO8K at 8 kHz,
// PLAYM4_OUT_AUDIO16 above) with its sample rate in nFrameRate, its channel count in nWidth
// and 16 in nHeight, handed out only while the port's sound is on (PlayM4_PlaySoundShare).
//
// Scripted mode (tests): ports taken while it is on decode nothing; they record the bytes fed
// to them and their threads hand out the frames queued with PlayCtrlScriptFrame.
//
// Ownership: the callback's data belongs to the port and is valid only during the call.
// Threads: every PlayM4_ call may come from any thread except the port's own decode thread
// (PlayM4_Stop, PlayM4_CloseStream and PlayM4_FreePort wait for it to end); one port is meant
// to be driven by one caller. The callback runs on the port's thread, never with a lock held.
#ifndef QVF_LIB_PLAYCTRL_PLAYCTRL_H_
#define QVF_LIB_PLAYCTRL_PLAYCTRL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef int PLAYM4_BOOL;  // non-zero is success

enum {
    PLAYM4_MAX_PORTS = 64,
    PLAYM4_HEADER_SIZE = 40,
    PLAYM4_MAX_SOURCE_BUFFER = 64 << 20,
    PLAYM4_STREAM_REALTIME = 0,
    PLAYM4_STREAM_FILE = 1
};

// Output types of the decode callback.
enum { PLAYM4_OUT_UYVY = 1, PLAYM4_OUT_YV12 = 3, PLAYM4_OUT_RGB32 = 7, PLAYM4_OUT_AUDIO8K = 100, PLAYM4_OUT_AUDIO16 = 101 };

struct PLAYM4_FRAME_INFO {
    int32_t nWidth;
    int32_t nHeight;
    int32_t nStamp;      // milliseconds
    int32_t nType;       // PLAYM4_OUT_*
    int32_t nFrameRate;  // pictures per second; for audio the sample rate
    uint32_t dwFrameNum;
};

typedef void (*PLAYM4_DECODE_CALLBACK)(int32_t port, char *data, int32_t size, PLAYM4_FRAME_INFO *info,
                                       void *user, int32_t reserved);

extern "C" {

PLAYM4_BOOL PlayM4_GetPort(int32_t *port);
PLAYM4_BOOL PlayM4_SetStreamOpenMode(int32_t port, uint32_t mode);
PLAYM4_BOOL PlayM4_SetDecCallBackMend(int32_t port, PLAYM4_DECODE_CALLBACK callback, void *user);
// header: PLAYM4_HEADER_SIZE bytes, kept; bufferSize: the source buffer, 1..PLAYM4_MAX_SOURCE_BUFFER.
PLAYM4_BOOL PlayM4_OpenStream(int32_t port, uint8_t *header, uint32_t headerSize, uint32_t bufferSize);
PLAYM4_BOOL PlayM4_SetDisplayBuf(int32_t port, uint32_t count);
PLAYM4_BOOL PlayM4_Play(int32_t port, void *window);
PLAYM4_BOOL PlayM4_PlaySoundShare(int32_t port);
// FALSE when the port has no open stream, the source buffer cannot take the bytes, or the
// format is not one the layer reads.
PLAYM4_BOOL PlayM4_InputData(int32_t port, uint8_t *data, uint32_t size);
PLAYM4_BOOL PlayM4_ResetSourceBuffer(int32_t port);
PLAYM4_BOOL PlayM4_StopSoundShare(int32_t port);
PLAYM4_BOOL PlayM4_Stop(int32_t port);
PLAYM4_BOOL PlayM4_CloseStream(int32_t port);
PLAYM4_BOOL PlayM4_FreePort(int32_t port);

// The network library: a process-wide use count (Init adds one, Cleanup takes one away).
PLAYM4_BOOL NET_DVR_Init();
PLAYM4_BOOL NET_DVR_Cleanup();

}  // extern "C"

// ---------------------------------------------------------------- test face

// Calls of the PlayM4_ functions above whose answer is forced to FALSE (bits, PlayCtrlFail*).
enum {
    PLAYCTRL_FAIL_GET_PORT = 1 << 0,
    PLAYCTRL_FAIL_OPEN_MODE = 1 << 1,
    PLAYCTRL_FAIL_CALLBACK = 1 << 2,
    PLAYCTRL_FAIL_OPEN_STREAM = 1 << 3,
    PLAYCTRL_FAIL_DISPLAY_BUF = 1 << 4,
    PLAYCTRL_FAIL_PLAY = 1 << 5,
    PLAYCTRL_FAIL_SOUND = 1 << 6,
    PLAYCTRL_FAIL_RESET = 1 << 7
};
void PlayCtrlSetFailures(uint32_t mask);

// Ports taken from now on are scripted (true) or decode (false, the default).
void PlayCtrlSetScripted(bool scripted);
// Queues a frame that the port's thread hands to the callback once playing (data copied).
bool PlayCtrlScriptFrame(int32_t port, const void *data, size_t size, const PLAYM4_FRAME_INFO &info);
// Waits until the port's thread has handled everything fed and queued so far (false on time-out
// or a port that is not playing).
bool PlayCtrlWaitIdle(int32_t port, unsigned timeoutMs);

struct PlayCtrlPortState {
    bool inUse = false;
    bool open = false;
    bool playing = false;
    bool sound = false;
    bool scripted = false;
    uint32_t openMode = 0;
    uint32_t bufferSize = 0;
    uint32_t displayBuffers = 0;
    std::vector<uint8_t> header;
    std::vector<uint8_t> input;  // scripted ports: every byte fed, in order
};
PlayCtrlPortState PlayCtrlGetPortState(int32_t port);

// The PlayM4_ and NET_DVR_ calls made since the last take, as "Name(port)" ("Name()" for the
// network library), and the network library's state.
std::vector<std::string> PlayCtrlTakeCalls();
struct PlayCtrlNetState {
    int users = 0;
    int inits = 0;     // NET_DVR_Init calls
    int cleanups = 0;  // NET_DVR_Cleanup calls
};
PlayCtrlNetState PlayCtrlGetNetState();

#endif  // QVF_LIB_PLAYCTRL_PLAYCTRL_H_
