// The fake player SDK of the client's tests: a static library that defines the members of
// CKvPlayerSdk as qvf/sdk/kvplayer_sdk/kvplayer_sdk.h declares them (a link-time stand-in for
// kvplayer_sdk, so the client's calls cannot drift from the real face), plus the controls below.
//
// Every call is journalled with its arguments. Answers come from the fake's own thread, as the
// real SDK's task thread delivers them: scripted (on call X, answer type T with JSON J and the
// call's sequence number, at once or held until ReleaseHeld), or emitted by hand. QvfLog keeps
// its lines in memory; GetPlaySession counts 1, 2, ... unlocked, as the real one (callers
// serialise).
//
// Threads: the controls may be called from any thread; WaitIdle returns once every queued
// answer has been handed to the callback and the callback has returned.
#ifndef JURISLINE_SUPPORT_KVPLAYER_SDK_FAKE_H_
#define JURISLINE_SUPPORT_KVPLAYER_SDK_FAKE_H_

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kvfake {

struct Call {
    std::string name;
    std::string args; // the arguments, printed in order and comma-separated
    long seq;         // the call's sequence number, -1 when it takes none
};

struct LogLine {
    int type;
    int level;
    std::string text;
};

// Empties the journal, the script, the held answers, the log and the early answer, puts the
// device, window and volume answers back, the global sound switch on and the capture free; the
// callback stays registered.
void Reset();
std::vector<Call> Journal();
std::vector<Call> CallsNamed(const std::string &name);
std::vector<LogLine> LogLines();

// When `call` is made: answer msgType with json and the call's sequence number, from the fake's
// thread, at once or (held) when ReleaseHeld is called. "{arg0}" in json stands for the call's
// first journalled argument (StartCapture's capture session).
void OnCall(const std::string &call, long msgType, const std::string &json, bool held = false);
void ReleaseHeld();
// A message by hand, delivered from the fake's thread.
void Emit(long msgType, long seqNo, const std::string &json);
// Early-callback mode: the fake's thread calls back with this message as soon as a callback is
// registered (before any request).
void SetEarlyCallback(long msgType, const std::string &json);
// Blocks until every queued answer has been delivered.
void WaitIdle();
// The thread that calls back.
std::thread::id ThreadId();
// Restarts the session counter at `last` (the next session is last + 1, or 1 past INT_MAX).
void SeedPlaySession(int last);
// What GetCameraList and GetMicList answer (UTF-8 JSON text); Reset sets both to
// {"deviceList":[]}.
void SetCameraList(const std::string &json);
void SetMicList(const std::string &json);
// What GetAudioDeviceList answers ({"deviceList":[]} after Reset) and EnumTopWindows answers
// ("[]" after Reset).
void SetAudioDeviceList(const std::string &json);
void SetTopWindows(const std::string &json);
// What GetMicVolume answers for a microphone index (0 for an index not set, and after Reset).
void SetMicVolumeAnswer(int index, int volume);
// What IsCaptureStarted answers (false after Reset).
void SetCaptureStarted(bool started);
// The business that holds the capture, as GetCurrentServiceType answers it (an
// SDK_OPERATION_TYPE value; 0, none, after Reset).
void SetServiceType(int type);
// What a request call that reports whether it was sent (GetMeetingRecord) returns; 0 (sent)
// until set and after Reset.
// Hands pcm to the PCM callback that a capture (StartCapture's sequence number, capture = true)
// or a play (StartPlayMedia's session) named, in packets of packetBytes, from a thread of the
// fake's own as the SDK's audio threads do; beforeEach(index) runs on that thread before each
// packet (to pace the feed). Returns once every packet was handed over; false when that capture
// or play named no callback (after Reset none did).
bool FeedPcm(bool capture, int session, const std::string &pcm, unsigned rate, unsigned channels,
             size_t packetBytes, const std::function<void(size_t index)> &beforeEach = nullptr);
void SetCallResult(const std::string &call, int result);

} // namespace kvfake

#endif // JURISLINE_SUPPORT_KVPLAYER_SDK_FAKE_H_
