// The packet capture reader over the input as a capture file: the scan for the session
// description, then every record read and replayed into the splice; every frame handed back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_product_sink.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/fileplay/media_product/pcap_file_product.h"

namespace {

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
    CPcapFileProduct product(Path().c_str());
    CTouchingSink sink(product);
    product.SetCallback(&sink);
    product.SetHeadRoom(40, 96);
    CProductMediaInfo info;
    product.Open(info);
    for (int i = 0; i < 10000 && product.Read() == 1; ++i) {
    }
    product.Close();
    return 0;
}
