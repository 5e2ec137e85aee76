// What the files of KVPlayPannel share: the SDK's play properties, the record types, the colour
// under the video and whether there are render windows. Included by those files only.
#ifndef JURISLINE_UI_MEETING_KVPLAYPANNELSHARED_H_
#define JURISLINE_UI_MEETING_KVPLAYPANNELSHARED_H_

#include <QColor>

namespace kvplay {

// SDK play properties.
constexpr int kPropSeek = 0;
constexpr int kPropSpeed = 1;
constexpr int kPropVolume = 2;
constexpr int kPropMute = 3;
constexpr int kPropFill = 4;
constexpr int kPropPause = 6;
constexpr int kPropTranscoding = 10;

// Record types, the SDK's play type of a service (a channel's stream code), the video source
// type of an IP camera.
constexpr int kChannelPlay = 1;
constexpr int kUserPlay = 2;
constexpr int kSdkPlayService = 0;
constexpr int kIpCameraSource = 2;

inline const QColor kBackground(9, 22, 51);

// The SDK draws into render windows by X11 window id: only on X are there render windows.
bool hasRenderWindows();

} // namespace kvplay

#endif // JURISLINE_UI_MEETING_KVPLAYPANNELSHARED_H_
