// The capture surface of the SDK facade: the default presets.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CapturePresets, EveryPresetByTypeAndLevel)
{
    struct Row {
        int type, level;
        int fps, width, height, kbps, publishPreset, recordPreset, captureType;
    };
    const std::vector<Row> rows = {
        {0, 0, 25, 1920, 1088, 1024, 2, 4, 1}, {0, 1, 25, 1280, 720, 1024, 2, 4, 1},
        {0, 2, 25, 640, 360, 1024, 2, 4, 1},   {0, 3, 25, 640, 360, 1024, 1, 3, 1},
        {1, 0, 12, 0, 0, 1024, -1, -1, 5},     {1, 1, 9, 0, 0, 800, -1, -1, 5},
        {1, 2, 9, 0, 0, 800, -1, -1, 5},       {1, 3, 9, 0, 0, 800, -1, -1, 5},
        // Any source but the screen is the camera; levels outside 0..3 take the nearest.
        {7, 0, 25, 1920, 1088, 1024, 2, 4, 1}, {0, -1, 25, 1920, 1088, 1024, 2, 4, 1},
        {0, 9, 25, 640, 360, 1024, 1, 3, 1},   {1, 9, 9, 0, 0, 800, -1, -1, 5},
        {1, -1, 12, 0, 0, 1024, -1, -1, 5},
    };
    CKvPlayerSdk sdk;
    for (const Row &r : rows) {
        const CCapParameters p = sdk.GetDefaultCaptureParams(r.type, r.level);
        SCOPED_TRACE(testing::Message() << "type " << r.type << " level " << r.level);
        EXPECT_EQ(p.m_settings.m_nFrameRate, r.fps);
        EXPECT_EQ(p.m_settings.m_nWidth, r.width);
        EXPECT_EQ(p.m_settings.m_nHeight, r.height);
        for (const CCapLayer *layer : {&p.m_publishLayer, &p.m_recordLayer}) {
            EXPECT_EQ(layer->m_nBitRate, r.kbps);
            EXPECT_EQ(layer->m_nFrameRate, r.fps);
            EXPECT_EQ(layer->m_nWidth, r.width);
            EXPECT_EQ(layer->m_nHeight, r.height);
            EXPECT_EQ(layer->m_nVideoCodec, 0);
            EXPECT_EQ(layer->m_nEncoderSetting1, 4);
            EXPECT_EQ(layer->m_nEncoderSetting2, 9);
            EXPECT_EQ(layer->m_nKeyFrameInterval, 1);
        }
        EXPECT_EQ(p.m_publishLayer.m_nPreset, r.publishPreset);
        EXPECT_EQ(p.m_recordLayer.m_nPreset, r.recordPreset);
        EXPECT_EQ(p.m_nCaptureType, r.captureType);
        // The template every row shares.
        EXPECT_EQ(p.m_nCaptureID, 1);
        EXPECT_EQ(p.m_settings.m_nPictureFormat, 9);
        EXPECT_EQ(p.m_settings.m_nValue9, 0);
        EXPECT_EQ(p.m_settings.m_nAudioCodec, 2);
        EXPECT_EQ(p.m_settings.m_nSampleRate, 16000);
        EXPECT_EQ(p.m_settings.m_nAudioBitRate, 32000);
        EXPECT_EQ(p.m_settings.m_nAec + p.m_settings.m_nAgc + p.m_settings.m_nNs + p.m_settings.m_nAudioSwitch4, 4);
        EXPECT_EQ(p.m_settings.m_strOsdText, "fontfile=DroidSans.ttf:fontcolor=white:fontsize=20:text='test'");
        EXPECT_EQ(p.m_nCaptureMedia, 3);
        EXPECT_TRUE(p.m_strServerHost.empty());
        EXPECT_EQ(p.m_nServerPort, 9012);
        EXPECT_EQ(p.m_nPassServerPort, 0);
    }
}

} // namespace
