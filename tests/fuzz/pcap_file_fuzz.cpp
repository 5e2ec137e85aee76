// The packet capture reader over the input as a capture file: the scan for the session
// description, then every record read and replayed into the splice; every frame handed back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/common/tbasic.h"
#include "qvf/plugin/fileplay/media_product/pcap_file_product.h"

namespace {

class Sink : public IProductCallback {
public:
    void AddMapMediaItem(CMediaItem *item) override
    {
        unsigned sum = 0;
        for (uint32_t i = 0; i < 40 + item->m_nLength; i += 7)
            sum += static_cast<unsigned char>(item->m_pData[i]);  // reads the whole buffer
        m_nSum += sum;
        ReleaseMediaItem(item);
    }
    unsigned m_nSum = 0;
};

std::string g_dir;

// The capture's folder, removed with its file when the run ends.
void RemoveDir()
{
    unlink((g_dir + "/in.pcap").c_str());
    rmdir(g_dir.c_str());
}

const std::string &Path()
{
    static std::string path;
    if (path.empty()) {
        char name[] = "/tmp/pcap_fuzz.XXXXXX";
        if (const char *made = mkdtemp(name)) {
            g_dir = made;
            atexit(RemoveDir);
            path = g_dir + "/in.pcap";
        }
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The console trace lines would only slow the run down.
    static const bool quiet = (tbasic_set_log_callback([](int, const char *) {}), true);
    (void)quiet;
    if (Path().empty())
        return 0;
    if (FILE *f = fopen(Path().c_str(), "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
    Sink sink;
    CPcapFileProduct product(Path().c_str());
    product.SetCallback(&sink);
    product.SetHeadRoom(40, 96);
    CProductMediaInfo info;
    product.Open(info);
    for (int i = 0; i < 10000 && product.Read() == 1; ++i) {
    }
    product.Close();
    return 0;
}
