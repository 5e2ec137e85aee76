/*
 * Looks up a default wait in a constant table and multiplies it by one process-wide factor. Fixed
 * intervals and a caller's own both go through kvScaledMs, so rounding and limits sit in one
 * place. The factor is read anew at each call, so a change affects only values asked for
 * afterwards; numbers already handed out stay as they were.
 */
#include "Jurisline/KVIntervals.h"

#include <atomic>
#include <climits>
#include <cmath>

namespace {

struct IntervalRow {
    KVInterval which;
    int defaultMs;
};

// Rows are found by their enum value, not by position, so their order is free; with a duplicate
// the first row wins.
constexpr IntervalRow kIntervals[] = {
    {KVInterval::MessageBoxSlide, 500},
    {KVInterval::MessageBoxFade, 1000},
    {KVInterval::HttpRequestTimeout, 30000},
    {KVInterval::MeetingJoinTimeout, 20000},
    {KVInterval::MeetingAnswerWait, 10000},
    {KVInterval::WebRendererReload, 300},
    {KVInterval::WebRendererReloadCap, 30000},
    {KVInterval::WebCookieStoreWait, 10000},
    {KVInterval::AudioLevelRefresh, 200},
    {KVInterval::RecordNoticeHide, 3000},
    {KVInterval::LogoutReplyWait, 2000},
    {KVInterval::LoginTipHide, 3000},
    {KVInterval::MeetingPlayerRestart, 5000},
    {KVInterval::TokenThreadStart, 100},
    {KVInterval::SpeakerTitleTick, 1000},
    {KVInterval::SpeakerTitleKeep, 3000},
    {KVInterval::ShareBarHideCheck, 500},
    {KVInterval::ShareBarSlide, 500},
    {KVInterval::StopSignalLeaveWait, 2000},
    {KVInterval::StopSignalDeadline, 4500},
    {KVInterval::NodeStopWait, 3000},
    {KVInterval::HandRaiseBlink, 500},
    {KVInterval::HandRaiseQuestion, 10000},
    {KVInterval::NoticeTick, 1000},
    {KVInterval::NoticeShakeStep, 40},
    {KVInterval::TreeClickWait, 300},
    {KVInterval::ContactSearchDelay, 500},
    {KVInterval::ChatNotifyClose, 5000},
    {KVInterval::ChatNotifyFade, 600},
    {KVInterval::ChatVoiceTick, 300},
    {KVInterval::MediaInfoRefresh, 1000},
    {KVInterval::MeetingTokenStart, 10},
    {KVInterval::MeetingCheckTick, 500},
    {KVInterval::MeetingModeratorTick, 1000},
    {KVInterval::MeetingModeratorRetry, 1500},
    {KVInterval::MeetingDefaultPage, 500},
    {KVInterval::MeetingDefaultPageAfterLoad, 600},
    {KVInterval::MeetingLeftToolRefresh, 1000},
    {KVInterval::MeetingLeftToolRepaint, 1050},
    {KVInterval::ShareStartDelay, 300},
    {KVInterval::ShareRestoreDelay, 500},
    {KVInterval::PickerGrowth, 240},
    {KVInterval::SearchPanelDelay, 500},
    {KVInterval::ShareAuthTimeout, 20000},
    {KVInterval::CallDurationTick, 1000},
    {KVInterval::MeetingPanelSlide, 240},
    {KVInterval::SpeechChannelRestart, 8000},
    {KVInterval::TranscriptStatusStep, 125},
    {KVInterval::MeetingCheckStart, 200},
    {KVInterval::CheckSpeakerTick, 120},
    {KVInterval::CheckMicroRepaint, 150},
    {KVInterval::CheckNetConnect, 3000},
    {KVInterval::UpdateForcedQuit, 2000},
    {KVInterval::UpdateSecondHide, 50},
};

// Relaxed access is enough because the factor guards no other data.
std::atomic<double> g_scale{1.0};

} // namespace

int kvIntervalDefaultMs(KVInterval which)
{
    for (const IntervalRow &row : kIntervals) {
        if (row.which == which)
            return row.defaultMs;
    }
    // An enum value without a row yields 0, which kvScaledMs passes on unscaled.
    return 0;
}

int kvIntervalMs(KVInterval which) { return kvScaledMs(kvIntervalDefaultMs(which)); }

int kvScaledMs(int ms)
{
    // Must come before the floor below, which would turn 0 into 1.
    if (ms <= 0)
        return ms;
    // The product is a double, so a large ms cannot overflow int. At scale 0.01, 240 gives 2.4 and
    // rounds to 2, while 40 gives 0.4, rounds to 0 and is raised to 1.
    const double scaled = std::round(ms * g_scale.load(std::memory_order_relaxed));
    if (scaled < 1)
        return 1;
    // The limit is tested before the cast, since converting an out-of-range double to int is
    // undefined.
    return scaled > INT_MAX ? INT_MAX : static_cast<int>(scaled);
}

// Zero, negative and NaN factors fail the comparison and reset the scale to 1.0.
void kvSetIntervalScale(double scale) { g_scale.store(scale > 0 ? scale : 1.0, std::memory_order_relaxed); }

double kvIntervalScale() { return g_scale.load(std::memory_order_relaxed); }
