// Every interval of the client in one table: each delay, period and animation length the client
// waits through, with its default in milliseconds. Code asks kvIntervalMs for a fixed interval
// and passes an interval its caller chose (a notice's time-out) through kvScaledMs; tests shrink
// all of them by one factor with kvSetIntervalScale, so no test sleeps through a real interval.
// The product never changes the scale. Any thread may read; set the scale before timers start.
#ifndef JURISLINE_KVINTERVALS_H_
#define JURISLINE_KVINTERVALS_H_

enum class KVInterval {
    MessageBoxSlide, // a notice sliding into its screen corner
    MessageBoxFade,  // a notice fading out after its countdown
    HttpRequestTimeout, // a server request's whole transfer
    MeetingJoinTimeout, // a meeting join waiting for its answer
    MeetingAnswerWait,  // a blocking leave or end of a meeting waiting for its answer
    WebRendererReload,  // a web view reloading its page after its renderer died
    WebRendererReloadCap, // the longest such wait while reloads keep failing to load
    WebCookieStoreWait, // a page load waiting for the cookie store to report the login's cookie
    AudioLevelRefresh,  // the sound level bar repainting
    RecordNoticeHide,   // a recording bubble hiding itself
    LogoutReplyWait, // the logout popup waiting for the server's reply before the loop ends
    LoginTipHide, // a tip under a field of the login form
    MeetingPlayerRestart, // a meeting tile retrying a failed play
    TokenThreadStart, // the speech token thread starting after a web login
    SpeakerTitleTick, // the floating strip refreshing who speaks
    SpeakerTitleKeep, // how long a speaker stays named in the strip's title
    ShareBarHideCheck, // the share bar looking where the cursor is
    ShareBarSlide, // the share bar sliding up out of the way or back down
    StopSignalLeaveWait, // a stop signal's leave of the meeting waiting for its answer
    StopSignalDeadline, // a stop signal to the end of the process, whatever hangs
    NodeStopWait, // the client's end waiting for the SDK's node to stop
    HandRaiseBlink, // a raised hand's icon and the device icon taking turns in the participant list
    HandRaiseQuestion, // the question whether a raised hand may speak, before it counts as no
    NoticeTick, // an invitation notice counting its seconds (its time-out and shakes count these)
    NoticeShakeStep, // one move of an invitation notice's shake
    TreeClickWait, // a click on the organisation tree waiting to tell itself from a double click
    ContactSearchDelay, // the contact picker's search waiting for the last keystroke
    ChatNotifyClose, // the chat notice pop-up staying up after a message while the cursor is off it
    ChatNotifyFade, // the chat notice pop-up fading out once that time is up
    ChatVoiceTick, // one frame of a voice message's icon animation
    MediaInfoRefresh, // the settings' media-information page reading the figures and statistics
    MeetingTokenStart, // the meeting window starting the speech token thread after it is built
    MeetingCheckTick, // the meeting window's check of its controls and the pointer
    MeetingModeratorTick, // the meeting window's moderator timer of the speech panel
    MeetingModeratorRetry, // the moderator timer again while the speech service's token is missing
    MeetingDefaultPage, // the meeting window showing its default page once after it is built
    MeetingDefaultPageAfterLoad, // the same after the first side page loaded, when no timer ran yet
    MeetingLeftToolRefresh, // a page switch until the left tool bar updates its geometry again
    MeetingLeftToolRepaint, // a page switch until the left tool bar repaints again
    ShareStartDelay, // "Shared Screen" pressed until the share right is asked
    ShareRestoreDelay, // the share ended until the meeting window takes its normal look again
    PickerGrowth, // the window picker growing to its width
    SearchPanelDelay, // the search panel's search waiting for the last keystroke
    ShareAuthTimeout, // the meeting list's desktop-share right waiting for its answer
    CallDurationTick, // a one-to-one call window counting its duration (and the peer's silence)
    MeetingPanelSlide, // the meeting window's participant panel sliding open
    SpeechChannelRestart, // a transcription channel without audio for this long starts a new request
    TranscriptStatusStep, // one step of the transcript status bar's animation and dots
    MeetingCheckStart, // the pre-meeting check shown until its camera page starts
    CheckSpeakerTick, // one step of the speaker check's progress (100 steps a pass)
    CheckMicroRepaint, // the microphone check repainting its ring of level dots
    CheckNetConnect, // the network check waiting for the media server to take its connection
    UpdateForcedQuit, // a forced update's verified package shown until the client quits
    UpdateSecondHide, // the update window hidden once more after its transfer ended
};

// The default of an interval, unscaled.
int kvIntervalDefaultMs(KVInterval which);
// The interval as the client waits it: the default times the scale.
int kvIntervalMs(KVInterval which);
// A caller's interval times the scale; 0 and negative values are returned unchanged, and a
// positive value never shrinks below 1 ms.
int kvScaledMs(int ms);
void kvSetIntervalScale(double scale);
double kvIntervalScale();

#endif // JURISLINE_KVINTERVALS_H_
