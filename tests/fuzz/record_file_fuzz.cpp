// The record file reader over a set of up to three segments cut from the input: the first
// byte gives the count, each segment but the last is led by a 16-bit big-endian length. The
// reader repairs the set (FixRecordFile), opens it, reads it to the end, seeks to every index
// key and to input-chosen seconds, and reads on; every item is handed back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_product_sink.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/fileplay/media_product/local_record_file_product.h"

namespace {

std::string g_dir;

// The set's folder, removed with its files when the run ends.
void RemoveDir()
{
    for (const char *n : {"", "1", "2"}) {
        unlink((g_dir + "/rec" + n).c_str());
        unlink((g_dir + "/rec" + n + ".index").c_str());
    }
    rmdir(g_dir.c_str());
}

const std::string &Dir()
{
    if (g_dir.empty()) {
        char name[] = "/tmp/record_fuzz.XXXXXX";
        if (const char *made = mkdtemp(name)) {
            g_dir = made;
            atexit(RemoveDir);
        }
    }
    return g_dir;
}

void WriteFile(const std::string &path, const uint8_t *data, size_t size)
{
    if (FILE *f = fopen(path.c_str(), "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The console trace lines would only slow the run down.
    static const bool quiet = (tbasic_set_log_callback([](int, const char *) {}), true);
    (void)quiet;
    if (size < 1 || Dir().empty())
        return 0;
    const std::string base = Dir() + "/rec";
    const int segments = 1 + data[0] % 3;
    size_t pos = 1;
    for (int n = 0; n < 3; ++n) {
        const std::string path = n ? base + std::to_string(n) : base;
        unlink(path.c_str());
        unlink((path + ".index").c_str());
        if (n >= segments)
            continue;
        size_t len = size - pos;
        if (n + 1 < segments) {
            len = pos + 2 <= size ? (size_t(data[pos]) << 8 | data[pos + 1]) : 0;
            pos = pos + 2 <= size ? pos + 2 : size;
            if (len > size - pos)
                len = size - pos;
        }
        WriteFile(path, data + pos, len);
        pos += len;
    }

    CRecordFileProduct product(base.c_str());
    CTouchingSink sink(product);
    product.SetCallback(&sink);
    product.SetHeadRoom(40, 96);
    CProductMediaInfo info;
    product.Open(info);
    for (int i = 0; i < 1000 && product.Read() == 1; ++i) {
    }
    std::vector<uint32_t> keys;
    for (const auto &entry : product.GetTimeIndex())
        if (keys.size() < 64)
            keys.push_back(entry.first);
    keys.push_back(data[size - 1]);
    for (uint32_t key : keys) {
        product.Seek(key);
        for (int i = 0; i < 3 && product.Read() == 1; ++i) {
        }
    }
    product.Close();
    CPublicFunction::GetRecordFileDuration(base.c_str());
    return 0;
}
