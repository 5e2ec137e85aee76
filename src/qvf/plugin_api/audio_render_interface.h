// The audio player interface: IAudioRenderAllocator, the factory the sound plug-in registers
// with the play-chain manager (sound allocator id 0); IAudioRender, one player of one output
// device, owned by the audio renderer that made it; IAudioRenderCallback, the renderer's data
// source, which the player asks for PCM block by block.
//
// Calls: the renderer makes the player, calls Init and SetAudioCallback, then StartPlay,
// StopPlay and SetVolume; ReleaseDevice lets the device go while keeping the player, a new
// Init takes one again; UnInit (or deleting the player) ends it. Init, SetAudioCallback and
// ReleaseDevice are called while the player is not playing.
//
// Callback: onAudioDataRequest runs on the player's own play thread and must fill all length
// bytes (silence when there is nothing to play), return promptly and never call StopPlay.
#ifndef QVF_PLUGIN_API_AUDIO_RENDER_INTERFACE_H_
#define QVF_PLUGIN_API_AUDIO_RENDER_INTERFACE_H_

#include <cstdint>

#include "orx/base/orx_string.h"

// The stream format and the output device of a player.
struct SAudioRenderParameter {
    int32_t m_nChannels = 0;
    int32_t m_nSampleRate = 0;        // samples per second
    int32_t m_nBitsPerSample = 0;
    int32_t m_nReserved = 0;          // not used by the players
    int32_t m_nSamplesPerBlock = 0;   // sample frames (per channel) in one block
    COrxString m_strDevice;           // the device's GUID text; empty for the default device
};

class IAudioRenderCallback {
public:
    virtual ~IAudioRenderCallback() {}
    // Fills length bytes of buffer; flags is 0. The result is not looked at.
    virtual int32_t onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t flags) = 0;
};

class IAudioRender {
public:
    virtual ~IAudioRender() {}
    virtual int32_t ReservedOp2(int32_t value) = 0;
    // 0 on success, -1 on failure.
    virtual int32_t Init(const SAudioRenderParameter &param) = 0;
    virtual int32_t StartPlay() = 0;
    virtual int32_t StopPlay() = 0;
    virtual bool IsPlaying() = 0;
    // 1 (silence) to 100 (full); 0 is silence, above 100 full.
    virtual int32_t SetVolume(uint32_t volume) = 0;
    virtual int32_t ReservedOp8(int32_t value)
    {
        (void)value;
        return 0;
    }
    virtual bool ReservedOp9(int32_t a, int32_t b)
    {
        (void)a, (void)b;
        return true;
    }
    virtual bool ReservedOp10(int32_t a, int32_t b)
    {
        (void)a, (void)b;
        return true;
    }
    virtual void SetAudioCallback(IAudioRenderCallback *callback) = 0;
    virtual bool ReservedOp12(int32_t value)
    {
        (void)value;
        return true;
    }
    // Stops and lets the device go; the value is ignored.
    virtual void ReleaseDevice(int32_t value) { (void)value; }
    virtual void UnInit() = 0;
    // How long (ms) the block the callback fills now waits in the player and the device before
    // it is heard: what the renderer adds to its audio reference so that pictures meet the sound
    // as heard. Called from the callback on the play thread; 0 when the player cannot tell.
    virtual uint32_t GetOutputDelayMs() { return 0; }
};

class IAudioRenderAllocator {
public:
    virtual ~IAudioRenderAllocator() {}
    // A new player the caller owns (deleted through IAudioRender), or null.
    virtual IAudioRender *CreateAudioRender() = 0;
};

#endif  // QVF_PLUGIN_API_AUDIO_RENDER_INTERFACE_H_
