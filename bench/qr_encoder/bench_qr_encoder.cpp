// One QR Code symbol per call: KVQrEncoder::encodeData with version 0 and the mask chosen by
// penalty (the settings dialog's call), beside libqrencode on the same bytes at the same level
// with version 0 (QRcode_encodeData, 8-bit; for the digits QRcode_encodeString, whose numeric
// segments are what makes them fit). CPU time of the calling thread per symbol, in alternating
// rounds of a few symbols each.
#include <benchmark/benchmark.h>

#include <qrencode.h>

#include <string>

#include "Jurisline/Model/KVQrEncoder.h"
#include "bench_pair.h"

namespace {

std::string Repeat(const std::string &unit, size_t length)
{
    std::string s;
    while (s.size() < length)
        s += unit;
    s.resize(length);
    return s;
}

struct Text {
    const char *name;
    std::string bytes;
    int level;
    bool digits;
};

const Text &TextOf(int i)
{
    static const Text kTexts[] = {
        {"url 60 at Q", Repeat("https://court.example.org:8443/hearing/join?room=4711&seat=b12/", 60), 2, false},
        {"url 300 at Q", Repeat("https://court.example.org:8443/hearing/join?room=4711&seat=b12/", 300), 2, false},
        {"2953 bytes at L", Repeat("abcdefghij", 2953), 0, false},
        {"7089 digits at L", Repeat("0123456789", 7089), 0, true},
    };
    return kTexts[i];
}

void Bm_EncodeSymbol(benchmark::State &state)
{
    const Text &text = TextOf(static_cast<int>(state.range(0)));
    state.SetLabel(text.name);
    static KVQrEncoder qr;
    const int perRound = text.bytes.size() > 1000 ? 2 : 20;
    orxbench::CPair pair;
    int symbols = 0;
    int oursVersion = 0, peerVersion = 0;
    for (auto _ : state) {
        double t0 = orxbench::ThreadCpu();
        for (int i = 0; i < perRound; ++i) {
            if (!qr.encodeData(text.level, 0, false, -1, text.bytes.data(), static_cast<int>(text.bytes.size()))) {
                state.SkipWithError("ours failed");
                return;
            }
            benchmark::DoNotOptimize(qr.m_byModules[8][qr.m_nSymbolSize - 8]);
        }
        const double ours = orxbench::ThreadCpu() - t0;
        oursVersion = qr.m_nVersion;
        t0 = orxbench::ThreadCpu();
        for (int i = 0; i < perRound; ++i) {
            const QRecLevel level = static_cast<QRecLevel>(text.level);
            QRcode *code = text.digits ? QRcode_encodeString(text.bytes.c_str(), 0, level, QR_MODE_8, 1)
                                       : QRcode_encodeData(static_cast<int>(text.bytes.size()),
                                                           reinterpret_cast<const unsigned char *>(text.bytes.data()), 0, level);
            if (!code) {
                state.SkipWithError("libqrencode failed");
                return;
            }
            peerVersion = code->version;
            benchmark::DoNotOptimize(code->data[0]);
            QRcode_free(code);
        }
        const double peer = orxbench::ThreadCpu() - t0;
        pair.Add(ours, peer);
        symbols += perRound;
    }
    pair.Report(state, "us_per_symbol", symbols, 1e6);
    state.counters["version_ours"] = oursVersion;
    state.counters["version_peer"] = peerVersion;
}

} // namespace

BENCHMARK(Bm_EncodeSymbol)->DenseRange(0, 3)->ArgName("text")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
