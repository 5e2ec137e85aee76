// The recorder's conversion of a finished record segment into MP4 over input-made files: the
// first byte chooses the form. Bit 0 set: the rest is the whole file as it stands. Clear: the
// next 40 bytes are the codec record, the rest the records, and the harness writes the header
// and an index that close it, so the walk over the records, the splicer and the MP4 writer
// get the input. Files live in a temporary folder removed at exit.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/avrecord/mp4_muxer.h"

namespace {

const std::string &Folder()
{
    static const std::string *dir = [] {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/record_convert_fuzz_XXXXXX";
        auto *made = new std::string(::mkdtemp(&tmpl[0]) ? tmpl : std::string());
        if (!made->empty())
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(Folder(), ec);
            });
        return made;
    }();
    return *dir;
}

void PutLe32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (tbasic_set_log_callback([](int, const char *) {}), true);
    (void)quiet;
    if (size < 1 || Folder().empty())
        return 0;
    std::vector<uint8_t> file;
    if (data[0] & 1) {
        file.assign(data + 1, data + size);
    } else {
        if (size < 41)
            return 0;
        file.assign(data + 1, data + 41);
        const size_t body = size - 41;
        PutLe32(file, 1);
        PutLe32(file, static_cast<uint32_t>(48 + body));
        file.insert(file.end(), data + 41, data + size);
        PutLe32(file, 0);
        PutLe32(file, 48);
        PutLe32(file, 1);
        PutLe32(file, static_cast<uint32_t>(48 + body));
    }
    const std::string record = Folder() + "/seg.mp4.kvtmp", mp4 = Folder() + "/seg.mp4";
    if (FILE *f = std::fopen(record.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    ConvertRecordFile(record, mp4);
    std::remove(mp4.c_str());
    return 0;
}
