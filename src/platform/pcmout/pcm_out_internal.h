// The ALSA side of the PCM output layer, for the layer's own files.
#ifndef PLATFORM_PCMOUT_PCM_OUT_INTERNAL_H_
#define PLATFORM_PCMOUT_PCM_OUT_INTERNAL_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/pcmout/pcm_out.h"

// DirectSound's secondary-buffer capability bits (mono, stereo, 8 and 16 bits).
enum : uint32_t { PCMOUT_CAPS_SECONDARY = 0x00000F00 };

// ALSA's output PCMs, as aplay -L lists them (names without a GUID yet).
std::vector<SPcmOutDeviceInfo> PcmOutAlsaDevices();
// Opens the ALSA PCM of the name for playback; null with *result (and the error text) set.
std::unique_ptr<IPcmOutDevice> PcmOutAlsaOpen(const std::string &name, int32_t *result, std::string *errorText);

#endif  // PLATFORM_PCMOUT_PCM_OUT_INTERNAL_H_
