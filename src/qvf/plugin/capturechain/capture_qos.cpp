/*
 * Turns quality tables in a database into a ladder of bitrate, frame-rate and key-frame steps, and
 * moves along that ladder as sending reports come in. SetResolution loads m_ladder; QosStart must
 * follow it to pick the start rung, which also becomes the ceiling. EstimateBandwidth then turns a
 * report into a rate and hands it to SelectStep, which picks a rung and a mode and fills the
 * outgoing record. The rung indices, the estimate and the counters carry over from one report to
 * the next. Rates are KB/s in the ladder and bit/s in layers and outgoing records.
 */
#include "qvf/plugin/capturechain/capture_qos.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "orx/configure/orx_configure.h"
#include "orx/db/per/persistence.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"

namespace {

// A ladder longer than this comes from a mistaken table, not from a deployment.
const size_t kMaxRungs = 4096;

// Sub-stream defaults: long side, bitrate (KB/s), frame rate, key-frame spacing (s).
const int32_t kSubWidth = 320;
const int32_t kSubBitrate = 20;
const int32_t kSubFps = 12;
const int32_t kSubGop = 10;

// The record steps PerSelect calls, over the record's Fields().
template <class R>
struct CQosRecord : CPerRecord<R> {
    // R is the derived record itself, so the casts below reach its Fields() without virtual calls.
    // A new table needs only its columns and a Fields() that passes them on.
    explicit CQosRecord(const char *tableName) : CPerRecord<R>(tableName) {}

    int BindSelect(CPerSelect &helper)
    {
        return static_cast<R &>(*this).Fields([&](auto &...f) { return PerBindSelectFields(helper, f...); });
    }
    // Reads through the same Fields() list as BindSelect, so the selected columns and the values
    // read back keep one order. A column left out of Fields() is neither selected nor filled.
    int PerBind(CDBReader &reader)
    {
        return static_cast<R &>(*this).Fields([&](auto &...f) { return PerBindFields(reader, f...); });
    }
};

// Bounds of one ladder: the lowest rung comes from the minimum bitrate and frame rate, and the
// maxima cap the rungs above it. Bitrates are KB/s and GOP is in seconds.
struct CQosPolicyBasicCfgModel : CQosRecord<CQosPolicyBasicCfgModel> {
    CQosPolicyBasicCfgModel() : CQosRecord("T_QOS_POLICY_BASIC_CONFIG") {}
    template <class F> int Fields(F f) { return f(resolution, minBitrate, maxBitrate, minFps, maxFps, gop); }
    CPerColumn<int32_t> resolution{"RESOLUTION"};
    CPerColumn<int32_t> minBitrate{"MIN_BITRATE"};
    CPerColumn<int32_t> maxBitrate{"MAX_BITRATE"};
    CPerColumn<int32_t> minFps{"MIN_FPS"};
    CPerColumn<int32_t> maxFps{"MAX_FPS"};
    CPerColumn<int32_t> gop{"GOP"};
};

// One stretch of a ladder: rungs rise by BITRATE_STEP up to BITRATE, and FPS_STEP is added on
// entering the row and again after every BITRATE_NUM_PER_FPS rungs.
struct CQosPolicyStepCfgModel : CQosRecord<CQosPolicyStepCfgModel> {
    CQosPolicyStepCfgModel() : CQosRecord("T_QOS_POLICY_STEP_CONFIG") {}
    template <class F> int Fields(F f) { return f(resolution, bitrate, bitrateStep, fpsStep, bitrateNumPerFps); }
    CPerColumn<int32_t> resolution{"RESOLUTION"};
    CPerColumn<int32_t> bitrate{"BITRATE"};
    CPerColumn<int32_t> bitrateStep{"BITRATE_STEP"};
    CPerColumn<int32_t> fpsStep{"FPS_STEP"};
    CPerColumn<int32_t> bitrateNumPerFps{"BITRATE_NUM_PER_FPS"};
};

// The screen-capture and sub-stream tables share their columns.
template <class Tag>
struct CWidthRateModel : CQosRecord<CWidthRateModel<Tag>> {
    CWidthRateModel() : CQosRecord<CWidthRateModel<Tag>>(Tag::Table()) {}
    template <class F> int Fields(F f) { return f(width, bitrate, fps, gop); }
    CPerColumn<int32_t> width{"WIDTH"};
    CPerColumn<int32_t> bitrate{"BITRATE"};
    CPerColumn<int32_t> fps{"FPS"};
    CPerColumn<int32_t> gop{"GOP"};
};
struct ScreenTag {
    static const char *Table() { return "T_SCREEN_CAPTURE_QOS_CONFIG"; }
};
struct SubStreamTag {
    static const char *Table() { return "T_SUBSTREAM_CONFIG"; }
};
using CScreenCaptureQosConfigModel = CWidthRateModel<ScreenTag>;
using CSubStreamConfigModel = CWidthRateModel<SubStreamTag>;

// Maps a preset level to a rung number, counted from 0 at the lowest rung of the ladder built for
// the layer's size.
struct CQualityConfig : CQosRecord<CQualityConfig> {
    CQualityConfig() : CQosRecord("T_QUALITY_CONFIG") {}
    template <class F> int Fields(F f) { return f(qualityLevel, qosPolicyIndex); }
    CPerColumn<int32_t> qualityLevel{"QUALITY_LEVEL"};
    CPerColumn<int32_t> qosPolicyIndex{"QOS_POLICY_INDEX"};
};

// Table values too large for a 32-bit field saturate.
int32_t Saturate(int64_t v)
{
    // Both limits are applied in 64 bits, before the cast, so the narrowing cannot change the
    // value.
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

// KB/s to bit/s.
int32_t BitsPerSecond(int32_t kb)
{
    // A KB is 1000 bytes here, so 20 KB/s becomes 160000 bit/s. The product is formed in 64 bits
    // because 300000 KB/s would already pass the 32-bit limit; it ends up as INT32_MAX.
    return Saturate(static_cast<int64_t>(kb) * 8000);
}

// Key-frame spacing in seconds to an interval in frames.
int32_t GopFrames(int32_t seconds, int32_t fps)
{
    // The interval is one less than the frames in the period: 10 s at 12 fps gives 119. A zero in
    // either argument gives -1, so callers that can't accept that must check their values first.
    return Saturate(static_cast<int64_t>(seconds) * fps - 1);
}

// Takes the bitrate in KB/s and stores it unchanged, but turns the key-frame spacing from seconds
// into frames, which ties nGop to this rung's own frame rate.
QosStep MakeStep(int32_t bitrate, int32_t fps, int32_t gopSeconds)
{
    QosStep s;
    s.nBitrate = bitrate;
    s.nFrameRate = fps;
    s.nGop = GopFrames(gopSeconds, fps);
    return s;
}

// Rounds up to the next multiple of 16: 180 becomes 192, while 320 and 0 stay as they are.
int32_t Up16(uint64_t v)
{
    return static_cast<int32_t>((v + 15) / 16 * 16);
}

} // namespace

// The word order is the contract with whoever posts the report. w must point to at least 14 words,
// since the last four are copied from index 10 on; the words are copied, so the block isn't needed
// afterwards.
QosNotification QosNotification::FromWords(const uint32_t *w)
{
    QosNotification n;
    n.nBitrate = w[0];
    n.nAcked = w[1];
    n.nSpeed = w[2];
    n.nLost = w[3];
    n.nUnused4 = w[4];
    n.nRtt = static_cast<int32_t>(w[5]);
    n.nIdle = w[6];
    n.nTransport = static_cast<int32_t>(w[7]);
    n.nRemoteInterval = static_cast<int32_t>(w[8]);
    n.nRemoteAmount = w[9];
    for (int i = 0; i < 4; ++i)
        n.nMore[i] = w[10 + i];
    return n;
}

CCaptureQos::CCaptureQos() {}

CCaptureQos::~CCaptureQos()
{
    m_connection.Release();
    m_database.Release();
}

// Drops the current pair and opens a new one, so it can be called again at any time. The
// connection is released before the database, as in the destructor. Callers take 0 as success.
int CCaptureQos::OpenDatabase()
{
    m_connection.Release();
    m_database.Release();
    return COrxConfigure::LazyInstance()->InitDatabase(m_database, m_connection);
}

// ---------------------------------------------------------------- tables

std::string CCaptureQos::GetPolicyResolution(uint32_t longSide)
{
    CPerCollection<CQosPolicyBasicCfgModel> rows;
    // Opens the database only when there is none yet, so a call from GetQosPolicyConfig goes on
    // using the connection that method has just opened.
    if ((!m_database.IsValid() && OpenDatabase() != 0) || PerSelect(rows, m_database, m_connection, nullptr) != 0) {
        ORX_LOG_INFO("[%p]read data from T_QOS_POLICY_BASIC_CONFIG table error or no data.", static_cast<void *>(this));
        return std::string();
    }
    std::string best;
    int64_t bestDiff = 0;
    for (const CQosPolicyBasicCfgModel *r = rows.GetFirst(); r; r = r->m_pNext) {
        const std::string key = std::to_string(r->resolution.Value());
        // The key is width and height written together, and its first half, rounded up, is the
        // width. For 1280720 that is 4 of 7 digits, 1280; for 640480 it is 3 of 6, 640.
        const int64_t width = std::atoi(key.substr(0, (key.size() + 1) / 2).c_str());
        const int64_t diff = std::llabs(width - static_cast<int64_t>(longSide));
        // The strict comparison lets the earlier row win when two widths are equally far from the
        // long side. With no rows the result stays empty.
        if (best.empty() || diff < bestDiff) {
            best = key;
            bestDiff = diff;
        }
    }
    return best;
}

// Builds the camera ladder for the table resolution whose width is nearest to the longer side, so
// portrait and landscape pictures of one size share a ladder. Returns -1 on any failure and then
// leaves *ladder as it was.
int CCaptureQos::GetQosPolicyConfig(int32_t width, int32_t height, std::vector<QosStep> *ladder)
{
    ORX_LOG_INFO("[%p]GetQosPolicyConfig, width %d, height %d", static_cast<void *>(this), width, height);
    if (!ladder) {
        ORX_LOG_ERROR("[%p]GetQosPolicyConfig, pointer %p is invalid", static_cast<void *>(this),
                      static_cast<void *>(ladder));
        return -1;
    }
    if (OpenDatabase() != 0) {
        ORX_LOG_ERROR("[%p]cann't connect database.", static_cast<void *>(this));
        return -1;
    }
    const uint32_t longSide = std::max(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    const std::string keyText = GetPolicyResolution(longSide);
    const int32_t key = std::atoi(keyText.c_str());

    CQosPolicyBasicCfgModel basic;
    CSelectRecordByColumnValueCriterion<int> byKey(key, "RESOLUTION");
    if (PerSelect(basic, m_database, m_connection, &byKey) != 0) {
        ORX_LOG_INFO("[%p]read data from T_QOS_POLICY_BASIC_CONFIG table error or no data., resolution %s",
                     static_cast<void *>(this), keyText.c_str());
        return -1;
    }
    CPerCollection<CQosPolicyStepCfgModel> steps;
    if (PerSelect(steps, m_database, m_connection, &byKey) != 0) {
        ORX_LOG_INFO("[%p]read data from T_QOS_POLICY_STEP_CONFIG table error .", static_cast<void *>(this));
        return -1;
    }
    if (steps.GetCount() == 0) {
        ORX_LOG_ERROR("[%p]read data from T_QOS_POLICY_STEP_CONFIG table, size is 0.", static_cast<void *>(this));
        return -1;
    }

    const int32_t minRate = basic.minBitrate.Value();
    const int32_t maxRate = basic.maxBitrate.Value();
    const int32_t maxFps = basic.maxFps.Value();
    const int32_t gop = basic.gop.Value();
    std::vector<QosStep> built;
    // The lowest rung comes from the basic row alone, so a ladder has at least one rung even when
    // no step row adds any.
    built.push_back(MakeStep(minRate, basic.minFps.Value(), gop));
    // f and b run on through all the step rows: a row continues from the frame rate and bitrate at
    // which the previous one stopped.
    int64_t f = basic.minFps.Value();
    int64_t b = minRate;
    for (const CQosPolicyStepCfgModel *row = steps.GetFirst(); row; row = row->m_pNext) {
        const int64_t step = row->bitrateStep.Value();
        if (step <= 0) {
            // It would add the same bitrate for ever.
            ORX_LOG_ERROR("[%p]T_QOS_POLICY_STEP_CONFIG row of resolution %d up to %d has step %d: skipped",
                          static_cast<void *>(this), row->resolution.Value(), row->bitrate.Value(),
                          row->bitrateStep.Value());
            continue;
        }
        f += row->fpsStep.Value();
        int64_t k = 0;
        // Example: from 50 KB/s at 10 fps, a row up to 80 with step 10, frame-rate step 2 and 2
        // rungs per frame rate enters at 12 fps. It adds 60 and 70 at 12 fps, then 80 at 14 fps,
        // provided the basic maxima allow it.
        for (int64_t c = b + step; c <= row->bitrate.Value() && c <= maxRate; c += step) {
            if (built.size() >= kMaxRungs) {
                ORX_LOG_ERROR("[%p]GetQosPolicyConfig, more than %u rungs: the ladder ends there",
                              static_cast<void *>(this), static_cast<unsigned>(kMaxRungs));
                break;
            }
            // k counts the rungs built at the present frame rate. It restarts at 1, not 0, because
            // the rung about to be added is the first at the new rate.
            if (++k > row->bitrateNumPerFps.Value()) {
                f += row->fpsStep.Value();
                k = 1;
            }
            // The capped value is stored back in f, so later rows start from the cap and not from
            // an overshoot.
            f = std::min<int64_t>(f, maxFps);
            built.push_back(MakeStep(static_cast<int32_t>(c), static_cast<int32_t>(f), gop));
            b = c;
        }
    }
    for (size_t i = 0; i < built.size(); ++i)
        ORX_LOG_INFO("[%p]Qosnotify Params index %d, bitrate %d, fps %d, gop %d", static_cast<void *>(this),
                     static_cast<int>(i), built[i].nBitrate, built[i].nFrameRate, built[i].nGop);
    // The caller's ladder is replaced only here, once everything has been read and built.
    ladder->swap(built);
    return 0;
}

// Each table row becomes one rung as it stands, in the order of the collection. Width and height
// are only logged and don't select rows. As with the camera ladder, *ladder changes only on
// success.
int CCaptureQos::GetScreenCaptureQosPolicyConfig(int32_t width, int32_t height, std::vector<QosStep> *ladder)
{
    ORX_LOG_INFO("[%p]GetScreenCaptureQosPolicyConfig, width %d, height %d", static_cast<void *>(this), width, height);
    if (!ladder) {
        ORX_LOG_ERROR("[%p]GetScreenCaptureQosPolicyConfig, pointer %p is invalid", static_cast<void *>(this),
                      static_cast<void *>(ladder));
        return -1;
    }
    if (OpenDatabase() != 0) {
        ORX_LOG_ERROR("[%p]cann't connect database.", static_cast<void *>(this));
        return -1;
    }
    CPerCollection<CScreenCaptureQosConfigModel> rows;
    if (PerSelect(rows, m_database, m_connection, nullptr) != 0) {
        ORX_LOG_INFO("[%p]read data from T_SCREEN_CAPTURE_QOS_CONFIG table error .", static_cast<void *>(this));
        return -1;
    }
    if (rows.GetCount() == 0) {
        ORX_LOG_ERROR("[%p]read data from T_SCREEN_CAPTURE_QOS_CONFIG table, size is 0.", static_cast<void *>(this));
        return -1;
    }
    std::vector<QosStep> built;
    for (const CScreenCaptureQosConfigModel *r = rows.GetFirst(); r && built.size() < kMaxRungs; r = r->m_pNext) {
        built.push_back(MakeStep(r->bitrate.Value(), r->fps.Value(), r->gop.Value()));
        ORX_LOG_INFO("[%p]Qosnotify Params index %d, bitrate %d, fps %d, gop %d", static_cast<void *>(this),
                     static_cast<int>(built.size() - 1), built.back().nBitrate, built.back().nFrameRate,
                     built.back().nGop);
    }
    ladder->swap(built);
    return 0;
}

// Lists the policy indices by row position; the QUALITY_LEVEL value itself isn't used for placing
// them. The list is cleared first, so it is empty after a failure.
int CCaptureQos::LoadQualityLevels(std::vector<int32_t> &levels)
{
    levels.clear();
    CPerCollection<CQualityConfig> rows;
    if (OpenDatabase() != 0 || PerSelect(rows, m_database, m_connection, nullptr) != 0) {
        ORX_LOG_INFO("[%p]read data from T_QUALITY_CONFIG table error .", static_cast<void *>(this));
        return -1;
    }
    if (rows.GetCount() == 0) {
        ORX_LOG_ERROR("[%p]read data from T_QUALITY_CONFIG table, size is 0.", static_cast<void *>(this));
        return -1;
    }
    for (const CQualityConfig *r = rows.GetFirst(); r; r = r->m_pNext) {
        levels.push_back(r->qosPolicyIndex.Value());
        tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p]QosQuality[%d]=%d", static_cast<void *>(this),
                      static_cast<int>(levels.size() - 1), levels.back());
    }
    return 0;
}

// Overwrites the layer's bitrate, frame rate and key-frame interval from a rung. A negative
// m_nLayerParam10 uses the loaded m_ladder; any other value is a quality level, looked up in a
// ladder built for the layer's own size, with m_ladder untouched. Screen capture returns 0 with
// the layer unchanged.
int CCaptureQos::ApplyPresetOption(CCaptureLayer &layer, bool screen)
{
    if (screen) {
        ORX_LOG_INFO("[%p]get param failed because desktop capture", static_cast<void *>(this));
        return 0;
    }
    auto take = [&layer](const QosStep &s) {
        layer.m_nBitRate = BitsPerSecond(s.nBitrate);
        layer.m_nFrameRate = s.nFrameRate;
        layer.m_nGopNum = s.nGop;
    };
    const int32_t preset = layer.m_nLayerParam10;
    if (preset < 0) {
        const int64_t kb = static_cast<uint32_t>(layer.m_nBitRate) / 8000u;
        // Searches from the top for the first rung that the layer's bitrate can pay for: 1000000
        // bit/s is 125 KB/s, which takes a rung of 120 and not one of 130. If none fits, or
        // m_ladder is empty, the layer keeps its values and the result is still 0.
        for (size_t i = m_ladder.size(); i-- > 0;) {
            if (m_ladder[i].nBitrate <= kb) {
                take(m_ladder[i]);
                break;
            }
        }
        return 0;
    }
    std::vector<QosStep> ladder;
    if (GetQosPolicyConfig(layer.m_nWidth, layer.m_nHeight, &ladder) != 0) {
        ORX_LOG_ERROR("[%p]GetQosPolicyConfig failed", static_cast<void *>(this));
        return -1;
    }
    CQualityConfig row;
    CSelectRecordByColumnValueCriterion<int> byLevel(preset, "QUALITY_LEVEL");
    // Only -1 counts as a failure here, unlike the other selects, so that a level without a row
    // can go on with the default index.
    if (PerSelect(row, m_database, m_connection, &byLevel) == -1) {
        ORX_LOG_INFO("[%p]read data from T_QUALITY_CONFIG table error .", static_cast<void *>(this));
        return -1;
    }
    // No row keeps 0: the lowest rung.
    const int32_t idx = row.qosPolicyIndex.Value();
    // The table's index is checked against the ladder just built, because ladder lengths differ
    // between resolutions.
    if (idx < 0 || idx >= static_cast<int32_t>(ladder.size())) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p]preset %d qos policy index is not valid %d", static_cast<void *>(this),
                      preset, idx);
        ORX_LOG_ERROR("[%p]preset %d qos policy index is not valid %d", static_cast<void *>(this), preset, idx);
        return -1;
    }
    take(ladder[static_cast<size_t>(idx)]);
    return 0;
}

// Derives the sub-stream from the main layer. Database trouble isn't an error: the defaults stand
// and the result is 0. Only a main layer with a zero side returns -1, which also keeps the
// divisions below from dividing by zero.
int CCaptureQos::GetSubStreamCodecInfo(const CCaptureLayer &main, CCaptureLayer &out)
{
    if (main.m_nWidth == 0 || main.m_nHeight == 0)
        return -1;
    int32_t width = kSubWidth, bitrate = kSubBitrate, fps = kSubFps, gop = kSubGop;
    if (OpenDatabase() != 0) {
        ORX_LOG_WARNING("cann't connect database, failed to get sub stream codec info.");
    } else {
        CSubStreamConfigModel row;
        if (PerSelect(row, m_database, m_connection, nullptr) != 0) {
            ORX_LOG_INFO("read data from T_SUBSTREAM_CONFIG table error or no data.");
        } else {
            // A size of 0 or a key-frame interval of -1 would break the sub-stream encoder.
            auto positive = [](const char *column, int32_t value, int32_t &field) {
                if (value > 0)
                    field = value;
                else
                    ORX_LOG_WARNING("T_SUBSTREAM_CONFIG %s is %d: %d kept", column, value, field);
            };
            positive("WIDTH", row.width.Value(), width);
            bitrate = row.bitrate.Value();
            positive("FPS", row.fps.Value(), fps);
            positive("GOP", row.gop.Value(), gop);
        }
    }
    // Copies the whole layer first, so every setting not replaced below is inherited from the main
    // stream.
    out = main;
    const uint64_t longSide = std::max(static_cast<uint32_t>(main.m_nWidth), static_cast<uint32_t>(main.m_nHeight));
    // The configured width applies to the longer side and the other side keeps the proportion
    // before rounding. 1920x1080 at 320 gives 320x180, rounded up to 320x192; a 1080x1920 picture
    // gives 192x320. A main picture smaller than that is scaled up.
    out.m_nWidth = Up16(static_cast<uint64_t>(static_cast<uint32_t>(main.m_nWidth)) * static_cast<uint32_t>(width) /
                        longSide);
    out.m_nHeight = Up16(static_cast<uint64_t>(static_cast<uint32_t>(main.m_nHeight)) *
                         static_cast<uint32_t>(width) / longSide);
    out.m_nBitRate = BitsPerSecond(bitrate);
    out.m_nFrameRate = fps;
    out.m_nGopNum = GopFrames(gop, fps);
    return 0;
}

// ---------------------------------------------------------------- ladder and start rung

int CCaptureQos::InitQosParams(bool udp, int32_t width, int32_t height, bool screen)
{
    ORX_LOG_INFO("[%p]InitQosParams, %s Mode, width %d, height %d, screen capture %d", static_cast<void *>(this),
                 udp ? "UDP" : "TCP", width, height, screen ? 1 : 0);
    // The transport flag goes into the log only; the ladder is the same for both. In
    // EstimateBandwidth it is each report's own nTransport that decides.
    return SetResolution(width, height, screen);
}

// Loads the ladder for a new size and clears m_bInitialised, which QosStart sets again. The rung
// indices still belong to the previous ladder until then. On failure the old ladder and size
// remain, with the flag cleared.
int CCaptureQos::SetResolution(int32_t width, int32_t height, bool screen)
{
    ORX_LOG_INFO("[%p]SetResolution, width %d, height %d, screen capture %d", static_cast<void *>(this), width, height,
                 screen ? 1 : 0);
    m_bInitialised = false;
    const int rc = screen ? GetScreenCaptureQosPolicyConfig(width, height, &m_ladder)
                          : GetQosPolicyConfig(width, height, &m_ladder);
    if (rc != 0) {
        ORX_LOG_ERROR("[%p]GetQosPolicyConfig failed", static_cast<void *>(this));
        return -1;
    }
    m_nWidth = width;
    m_nHeight = height;
    return 0;
}

// Chooses the start rung from the encoder's bitrate in bit/s and its frame rate. An empty ladder
// gives a ceiling of -1, which makes SelectStep pick no rung, and leaves m_bInitialised alone.
void CCaptureQos::QosStart(int32_t bitrate, int32_t frameRate)
{
    tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p][QosLog]Qos int bitrate %d fps %d", static_cast<void *>(this), bitrate,
                  frameRate);
    ORX_LOG_INFO("[%p][QosLog]Qos int bitrate %d fps %d", static_cast<void *>(this), bitrate, frameRate);
    const int32_t n = static_cast<int32_t>(m_ladder.size());
    if (n == 0) {
        m_nCeiling = -1;
        Reset();
        return;
    }
    if (n >= 2) {
        m_nCeiling = n - 1;
        m_nCurrent = n - 2;
    } else {
        m_nCeiling = 0;
    }
    // Must run before the rung is chosen, since it sets m_nCurrent and m_nEstimate itself and
    // would overwrite the choice.
    Reset();
    const int32_t kb = bitrate / 8000;
    int32_t taken = 0;
    for (int32_t i = m_nCeiling; i >= 0; --i) {
        const bool fits = i == 0 || kb >= m_ladder[i].nBitrate;
        // Several rungs can share a bitrate. The search goes down to the lowest of them unless the
        // frame rate is above that of the rung below. With 50/10, 60/12 and 60/15 (KB/s / fps), 65
        // KB/s at 15 fps takes 60/15, and at 12 fps takes 60/12.
        const bool lowestOfItsRate = i == 0 || m_ladder[i - 1].nBitrate != m_ladder[i].nBitrate ||
                                     frameRate > m_ladder[i - 1].nFrameRate;
        if (fits && lowestOfItsRate) {
            taken = i;
            break;
        }
    }
    m_nCurrent = taken;
    // The start rung is also the highest one: adaptation can drop below it and come back, but not
    // exceed it.
    m_nCeiling = taken;
    m_nEstimate = m_ladder[taken].nBitrate;
    m_bInitialised = true;
    ORX_LOG_INFO("[%p][QosLog]Qos int current level %d", static_cast<void *>(this), taken);
}

// Returns the adaptation to full size with all counters at zero and places the current rung one
// below the ceiling. Setting m_nLastChange to now starts a new 3 s hold-off, so the first reports
// normally can't cause a change.
void CCaptureQos::Reset()
{
    ORX_LOG_INFO("[%p][QosLog]Reset", static_cast<void *>(this));
    m_nCurrent = m_nCeiling - 1;
    m_nMode = 1;
    m_nModeCounter = 0;
    m_bLowBandwidth = false;
    m_nLowCounter = 0;
    m_nLastChange = tbasic_get_system_time_millis();
    m_nIncreaseCounter = 0;
    m_nEstimate = HasRung(m_nCurrent) ? m_ladder[m_nCurrent].nBitrate : 1000;
}

// ---------------------------------------------------------------- adaptation

bool CCaptureQos::EstimateBandwidth(const QosNotification &n, QosAdaptRecord &out, int32_t lowThreshold)
{
    const float speed = static_cast<float>(n.nSpeed) / 8000.0f;
    const float bitrate = static_cast<float>(n.nBitrate) / 8000.0f;
    float acked = static_cast<float>(n.nAcked) / 8000.0f;
    // Idle and loss arrive as 256ths: 64 means 0.25, and 128 means 0.5.
    const float idle = static_cast<float>(n.nIdle) / 256.0f;
    // TCP repairs its own losses: its loss and delay say nothing of the link here.
    const bool tcp = n.nTransport == 1;
    const float loss = tcp ? 0.0f : static_cast<float>(n.nLost) / 256.0f;
    const float rtt = tcp ? 100.0f : static_cast<float>(n.nRtt);
    // Without a receiver interval the sending speed stands in for the remote rate, which also
    // avoids a division by zero.
    const float remote = n.nRemoteInterval > 0
                             ? static_cast<float>(n.nRemoteAmount) * 1000.0f / static_cast<float>(n.nRemoteInterval)
                             : speed;
    // A report with no traffic at all says nothing about the link, so it leaves the estimate and
    // the counters untouched.
    if (speed == 0.0f && bitrate == 0.0f && remote == 0.0f)
        return false;
    // No acknowledged rate was measured; the lower of the other two rates replaces it, or else the
    // estimate below could fall to 0.
    if (acked == 0.0f)
        acked = std::min(remote, bitrate);
    // The receiver may lag by 8 KB/s or a tenth of the larger rate, whichever is more. At 200 KB/s
    // sent, 185 received still keeps up, as 15 is within 20.
    const float tolerance = std::max(8.0f, std::max(remote, bitrate) / 10.0f);
    const bool keepsUp = remote > bitrate || std::fabs(remote - bitrate) <= tolerance;
    const bool clean = loss < 0.2f && rtt < 200.0f && acked >= bitrate;

    float e;
    // With enough idle time the sender wasn't held back by the link, so the old estimate stands
    // and the report counts towards a raise. Otherwise the estimate drops to what got through, and
    // the count starts again.
    if (idle > 0.5f || ((clean || keepsUp) && idle > 0.2f && rtt < 500.0f)) {
        e = static_cast<float>(m_nEstimate);
        ++m_nIncreaseCounter;
    } else {
        e = std::min(bitrate, acked);
        m_nIncreaseCounter = 0;
    }
    // The third such report in a row raises the estimate by a fifth plus 6.6 KB/s: 100 becomes
    // 126.6. The fixed part lets even a very low estimate grow.
    if (m_nIncreaseCounter > 2) {
        e = static_cast<float>(m_nEstimate) * 1.2f;
        e += 0.6f;
        e += 6.0f;
        m_nIncreaseCounter = 0;
    }
    const bool ladder = m_nCeiling >= 0 && HasRung(m_nCeiling);
    // Keeps the estimate between the lowest rung and the ceiling, so repeated raises can't run
    // away from what the ladder offers.
    if (ladder)
        e = std::min(std::max(e, static_cast<float>(m_ladder[0].nBitrate)),
                     static_cast<float>(m_ladder[m_nCeiling].nBitrate));

    const int64_t now = tbasic_get_system_time_millis();
    const int64_t since = now - m_nLastChange;
    // A change is tried only when the last one is more than 3 s old, so that its effect can show
    // in the reports; a loss of half or more doesn't wait. Inside the hold-off the new value is
    // logged but m_nEstimate stays.
    if (since > 3000 || loss >= 0.5f) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p]EstimatedBW:%.2fKB, try it!", static_cast<void *>(this), e);
        ORX_LOG_INFO("[%p]EstimatedBW:%.2fKB, try it!", static_cast<void *>(this), e);
        const int32_t k = static_cast<int32_t>(e);
        // SelectStep can also return true without a ladder, when a flag changed but out wasn't
        // filled; the second test keeps that from being reported as new settings.
        if (SelectStep(k, out, lowThreshold) && ladder) {
            m_nLastChange = now;
            m_nIncreaseCounter = 0;
            // Continues from the chosen rung's own rate, so later raises start from what the
            // encoder has been told to send.
            m_nEstimate = m_ladder[m_nCurrent].nBitrate;
            return true;
        }
        m_nEstimate = k;
        return false;
    }
    tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p]EstimatedBW:%.2fKB, Qos Protected:%d", static_cast<void *>(this), e,
                  static_cast<int>(since));
    ORX_LOG_INFO("[%p]EstimatedBW:%.2fKB, Qos Protected:%d", static_cast<void *>(this), e, static_cast<int>(since));
    return false;
}

// Picks mode and rung for k KB/s. With a ladder, true means that out is filled; without one, it
// means only that the mode or the low flag changed.
bool CCaptureQos::SelectStep(int32_t k, QosAdaptRecord &out, int32_t lowThreshold)
{
    bool changed = false;
    const int32_t lowest = m_ladder.empty() ? 0 : m_ladder[0].nBitrate;
    const bool low = k < lowest / 2;
    // The flag flips on the second call in a row that disagrees with it; one that agrees clears
    // the count.
    if (low != m_bLowBandwidth) {
        if (++m_nLowCounter > 1) {
            m_bLowBandwidth = low;
            changed = true;
            m_nLowCounter = 0;
        }
    } else {
        m_nLowCounter = 0;
    }
    const int32_t wanted = (k <= lowThreshold || m_bLowBandwidth) ? 2 : 1;
    if (wanted != m_nMode) {
        // Half size is left more slowly than it is entered.
        const int32_t limit = m_nMode > wanted ? 2 : 1;
        // Mode 2 is entered on the second call in a row that wants it and left on the third, so an
        // estimate hovering around lowThreshold doesn't keep switching the size.
        if (++m_nModeCounter > limit) {
            m_nMode = wanted;
            changed = true;
            m_nModeCounter = 0;
        }
    } else {
        m_nModeCounter = 0;
    }
    if (m_nCeiling < 0 || !HasRung(m_nCeiling))
        return changed;

    // Finds the highest rung not above k, starting at the ceiling; rung 0 is taken even when k is
    // below it.
    int32_t i = m_nCeiling;
    while (i > 0 && k < m_ladder[i].nBitrate)
        --i;
    if (i == m_nCurrent && !changed)
        return false;
    // Rounds to the nearer of the two neighbouring rungs, and a tie goes up. Between 100 and 120,
    // k of 108 gives 100, while 110 and 112 give 120. The upper neighbour is at most the ceiling,
    // so the index stays in range.
    if (i < m_nCeiling) {
        const int64_t below = std::llabs(static_cast<int64_t>(m_ladder[i].nBitrate) - k);
        const int64_t above = std::llabs(static_cast<int64_t>(m_ladder[i + 1].nBitrate) - k);
        m_nCurrent = below < above ? i : i + 1;
    } else {
        m_nCurrent = m_nCeiling;
    }
    FillRecord(out);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p]QosNotify:%d-%d-%d-%d", static_cast<void *>(this), out.nBitrate,
                  out.nFrameRate, out.nGop, out.nMode);
    ORX_LOG_INFO("[%p][QosLog]QosNotify:%d-%d-%d", static_cast<void *>(this), out.nBitrate, out.nFrameRate,
                 out.nGop);
    return true;
}

// m_nCurrent must be a valid rung, as there is no check here; SelectStep sets it just before the
// call. The rate leaves in bit/s, the mode and low flag as last decided.
void CCaptureQos::FillRecord(QosAdaptRecord &out) const
{
    const QosStep &s = m_ladder[static_cast<size_t>(m_nCurrent)];
    out.nFrameRate = s.nFrameRate;
    out.nGop = s.nGop;
    out.nBitrate = BitsPerSecond(s.nBitrate);
    out.nReserved = s.nReserved;
    out.nMode = m_nMode;
    out.bLowBandwidth = m_bLowBandwidth;
}
