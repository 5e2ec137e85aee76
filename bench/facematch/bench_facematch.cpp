// One face of a 720p or 1080p picture: its feature extracted by the face feature processor and
// matched against 1, 100 and 1000 black-list faces (as the service does in its callback), beside
// OpenCV contrib's LBPHFaceRecognizer::predict, trained with the same faces, on the same crop
// (cut, scaled and equalised the same way). CPU time of the calling thread per face, in rounds.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/face.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

#include "bench_pair.h"
#include "qvf/plugin/facematch/face_feature_processor.h"

namespace {

class CBenchFrame : public CFaceFrame {
public:
    CBenchFrame(int w, int h)
    {
        m_buf.resize(static_cast<size_t>(w) * h * 3 / 2);
        cv::Mat luma(h, w, CV_8UC1, m_buf.data());
        cv::randu(luma, 0, 256);
        cv::GaussianBlur(luma, luma, cv::Size(5, 5), 1.5);
        std::memset(m_buf.data() + w * h, 128, m_buf.size() - static_cast<size_t>(w) * h);
        m_pData = m_buf.data();
        m_nDataLen = static_cast<uint32_t>(m_buf.size());
        m_nWidth = w;
        m_nHeight = h;
        m_nType = PIC_I420;
    }

private:
    ~CBenchFrame() override = default;
    std::vector<uint8_t> m_buf;
};

// Matches every extracted feature against the list, as the service's callback does.
struct Matcher : IFaceFeatureDataCallback {
    IFaceFeatureProcessor *proc = nullptr;
    std::vector<std::vector<uint8_t>> *list = nullptr;
    std::vector<uint8_t> keep;  // filled once, while the list is built
    int above = 0;
    int OnFaceFeatureExtracted(SFaceInfo, const uint8_t *feature, int size) override
    {
        if (!list) {
            keep.assign(feature, feature + size);
            return 0;
        }
        for (const std::vector<uint8_t> &f : *list) {
            float score = 0;
            if (proc->MatchFeature(feature, size, f.data(), static_cast<int>(f.size()), &score) && score > 0.56f)
                ++above;
        }
        return 0;
    }
};

void Bm_ExtractAndMatch(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0)), h = w * 9 / 16;
    const int n = static_cast<int>(state.range(1));
    CBenchFrame *frame = new CBenchFrame(w, h);
    const int side = h / 4;
    const SFaceInfo face{w / 2 - side / 2, h / 3, w / 2 + side / 2, h / 3 + side, 1};

    CWinFaceFeatureProcessor proc;
    if (!proc.Init()) {
        state.SkipWithError("no engine");
        return;
    }
    Matcher m;
    m.proc = &proc;
    proc.SetDataCallback(&m);

    // The black list: n faces from places over the picture, for both sides.
    std::vector<std::vector<uint8_t>> list;
    std::vector<cv::Mat> crops;
    const cv::Mat luma(h, w, CV_8UC1, frame->m_pData);
    for (int i = 0; i < n; ++i) {
        const int x = (i * 37) % (w - side), y = (i * 53) % (h - side);
        proc.ExtractFeature(frame, {x, y, x + side, y + side, 1});
        list.push_back(m.keep);
        cv::Mat crop, eq;
        cv::resize(luma(cv::Rect(x, y, side, side)), crop, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
        cv::equalizeHist(crop, eq);
        crops.push_back(eq);
    }
    m.list = &list;
    auto lbph = cv::face::LBPHFaceRecognizer::create(1, 8, 8, 8);
    std::vector<int> labels(n);
    for (int i = 0; i < n; ++i)
        labels[i] = i;
    lbph->train(crops, labels);

    orxbench::CPair pair;
    int rounds = 0;
    for (auto _ : state) {
        double t0 = orxbench::ThreadCpu();
        proc.ExtractFeature(frame, face);
        const double ours = orxbench::ThreadCpu() - t0;
        t0 = orxbench::ThreadCpu();
        cv::Mat crop, eq;
        cv::resize(luma(cv::Rect(face.nLeft, face.nTop, side, side)), crop, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
        cv::equalizeHist(crop, eq);
        int label = -1;
        double distance = 0;
        lbph->predict(eq, label, distance);
        benchmark::DoNotOptimize(label);
        const double peer = orxbench::ThreadCpu() - t0;
        pair.Add(ours, peer);
        ++rounds;
    }
    pair.Report(state, "us_per_face", rounds, 1e6);
    benchmark::DoNotOptimize(m.above);
    frame->Release();
}

}  // namespace

BENCHMARK(Bm_ExtractAndMatch)
    ->ArgsProduct({{1280, 1920}, {1, 100, 1000}})
    ->ArgNames({"width", "faces"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
