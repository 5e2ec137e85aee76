/*
 * Answers whether a device is there by testing Qt Multimedia's list for emptiness, read afresh on
 * each call.
 */
#include "Jurisline/Model/KVMeetingCenterDevices.h"

#include <QAudioDeviceInfo>
#include <QCameraInfo>

bool KVCaptureDeviceProbe::hasCamera() const { return !QCameraInfo::availableCameras().isEmpty(); }

bool KVCaptureDeviceProbe::hasAudioInput() const
{
    return !QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty();
}
