// The ALSA side of the PCM input layer, for the layer's own files.
#ifndef PLATFORM_PCMIN_PCM_IN_INTERNAL_H_
#define PLATFORM_PCMIN_PCM_IN_INTERNAL_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/pcmin/pcm_in.h"

std::vector<SPcmInDeviceInfo> PcmInAlsaDevices();
// The card devices with a capture stream, over every card.
int PcmInAlsaCardCaptureDevices();
std::unique_ptr<IPcmInDevice> PcmInAlsaOpen(const std::string &name, int *result, std::string *errorText);

// The "Capture" control of a mixer ("default", "hw:CARD=x"); false when there is none.
bool PcmInAlsaCaptureLevel(const std::string &mixer, double *get, const double *set);
// The default card's.
bool PcmInAlsaCaptureMute(bool *get, const bool *set);

#endif  // PLATFORM_PCMIN_PCM_IN_INTERNAL_H_
