// CCaptureQos: the quality ladder of one capture chain and the rung it keeps the publish video
// encoder on. The ladder is built for the capture size from the node configuration database
// (T_QOS_POLICY_BASIC_CONFIG with T_QOS_POLICY_STEP_CONFIG for cameras, one rung per row of
// T_SCREEN_CAPTURE_QOS_CONFIG for screens); quality levels come from T_QUALITY_CONFIG and the
// sub-stream layer from T_SUBSTREAM_CONFIG. Every statistics record of the RTC service updates a
// bandwidth estimate (KB/s) from which a rung is chosen with hysteresis.
//
// Units: table and ladder bitrates are KB/s (x 8000 = bit/s); layers and messages carry bit/s;
// key-frame spacing is configured in seconds and kept in frames (seconds x fps - 1).
//
// Threads: none of its own; the chain calls it on the chain's thread only, so it has no lock.
// It opens the configuration database into its own objects for each build.
#ifndef QVF_PLUGIN_CAPTURECHAIN_CAPTURE_QOS_H_
#define QVF_PLUGIN_CAPTURECHAIN_CAPTURE_QOS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "orx/db/orx_db.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/capturechain/capturechain_export.h"

// One rung of the ladder.
struct QosStep {
    int32_t nBitrate = 0;    // KB/s
    int32_t nReserved = 0;
    int32_t nFrameRate = 0;  // frames per second
    int32_t nGop = 0;        // key-frame interval in frames
};

// The statistics record the RTC service posts (control message 45061): 14 32-bit words.
struct QosNotification {
    enum { WORDS = 14 };
    uint32_t nBitrate = 0;        // bit/s the session sends
    uint32_t nAcked = 0;          // bit/s the peer acknowledged
    uint32_t nSpeed = 0;          // bit/s put on the network
    uint32_t nLost = 0;           // fraction lost, 1/256
    uint32_t nUnused4 = 0;
    int32_t nRtt = 0;             // ms
    uint32_t nIdle = 0;           // idle share of the sending time, 1/256
    int32_t nTransport = 0;       // 1 TCP, else reliable UDP
    int32_t nRemoteInterval = 0;  // ms
    uint32_t nRemoteAmount = 0;   // received over that interval
    uint32_t nMore[4] = {0, 0, 0, 0};

    static QosNotification FromWords(const uint32_t *w);
};

// What SelectStep hands to the chain for the publish video encoder.
struct QosAdaptRecord {
    int32_t nFrameRate = 0;
    int32_t nGop = 0;
    int32_t nBitrate = 0;  // bit/s
    int32_t nReserved = 0;
    int32_t nMode = 1;     // 1 full size, 2 half size
    bool bLowBandwidth = false;
};

class QVF_CAPTURECHAIN_API CCaptureQos {
public:
    CCaptureQos();
    ~CCaptureQos();
    CCaptureQos(const CCaptureQos &) = delete;
    CCaptureQos &operator=(const CCaptureQos &) = delete;

    // Builds the ladder for the size (SetResolution); udp only names the mode in the log.
    int InitQosParams(bool udp, int32_t width, int32_t height, bool screen);
    // Builds the camera or screen ladder: 0, or -1 with the old ladder kept.
    int SetResolution(int32_t width, int32_t height, bool screen);
    // Chooses the ceiling and start rung for the configured bitrate (bit/s) and frame rate.
    void QosStart(int32_t bitrate, int32_t frameRate);
    void Reset();
    // One statistics record: true when a new rung was chosen (out then holds it).
    bool EstimateBandwidth(const QosNotification &n, QosAdaptRecord &out, int32_t lowThreshold);
    // Chooses the rung for the estimate k (KB/s).
    bool SelectStep(int32_t k, QosAdaptRecord &out, int32_t lowThreshold);

    // Table readers. ladder null: -1.
    int GetQosPolicyConfig(int32_t width, int32_t height, std::vector<QosStep> *ladder);
    int GetScreenCaptureQosPolicyConfig(int32_t width, int32_t height, std::vector<QosStep> *ladder);
    // The RESOLUTION key whose width is nearest the long side, as decimal text (empty: none).
    std::string GetPolicyResolution(uint32_t longSide);
    // QOS_POLICY_INDEX of every T_QUALITY_CONFIG row in table order: 0, or -1 (levels empty).
    int LoadQualityLevels(std::vector<int32_t> &levels);
    // Puts the layer on the rung its preset option (quality level) stands for.
    int ApplyPresetOption(CCaptureLayer &layer, bool screen);
    // The sub-stream layer derived from the main one: 0, or -1 when main has no size.
    int GetSubStreamCodecInfo(const CCaptureLayer &main, CCaptureLayer &out);

    const std::vector<QosStep> &Ladder() const { return m_ladder; }
    int32_t CurrentRung() const { return m_nCurrent; }
    int32_t Ceiling() const { return m_nCeiling; }
    int32_t Estimate() const { return m_nEstimate; }
    int32_t Mode() const { return m_nMode; }
    bool LowBandwidth() const { return m_bLowBandwidth; }
    bool IsInitialised() const { return m_bInitialised; }
    int32_t Width() const { return m_nWidth; }
    int32_t Height() const { return m_nHeight; }

private:
    int OpenDatabase();
    bool HasRung(int32_t i) const { return i >= 0 && i < static_cast<int32_t>(m_ladder.size()); }
    void FillRecord(QosAdaptRecord &out) const;

    std::vector<QosStep> m_ladder;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nCurrent = 0;
    int32_t m_nMode = 1;
    int32_t m_nModeCounter = 0;
    int32_t m_nIncreaseCounter = 0;
    int64_t m_nLastChange = 0;  // ms of the system time
    bool m_bLowBandwidth = false;
    int32_t m_nLowCounter = 0;
    int32_t m_nEstimate = 0;  // KB/s
    int32_t m_nCeiling = 0;
    COrxDatabase m_database;
    CDBConnection m_connection;
    bool m_bInitialised = false;
};

#endif // QVF_PLUGIN_CAPTURECHAIN_CAPTURE_QOS_H_
