// kvRegisterScreens: fills the seams through which Model reaches the screens (KVScreens, the
// meeting centre's invitation notice, the device manager's notices) with the client's windows:
// KVMeetingWidget, KVMessageBox and KVNoticeWidget. The main window calls it when it is made; a
// program that drives the centres without a main window calls it itself. Calling it again
// registers the same makers again. GUI thread only.
#ifndef JURISLINE_UI_APP_KVREGISTERSCREENS_H_
#define JURISLINE_UI_APP_KVREGISTERSCREENS_H_

void kvRegisterScreens();

#endif // JURISLINE_UI_APP_KVREGISTERSCREENS_H_
