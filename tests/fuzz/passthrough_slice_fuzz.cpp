// The pass-through encoder's slice-type reader and the packet-file source's configuration
// reader, over bytes from files. The first byte picks the reader. The frame is copied into an
// allocation of its exact size so a read past it is caught; the configuration text is read both
// from memory and through a C file, which must agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qvf/plugin/vcap_file/capture_file_config.h"
#include "qvf/plugin/vencode/video_encoder/passthrough_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    ++data;
    --size;
    if ((pick & 1) == 0) {
        std::unique_ptr<uint8_t[]> frame(new uint8_t[size ? size : 1]);
        if (size)
            std::memcpy(frame.get(), data, size);
        QVF_SLICE::IsKeyFrame(size ? frame.get() : nullptr, static_cast<unsigned>(size));
        QVF_SLICE::IsIntraSlice(frame.get(), static_cast<int>(size));
        const auto rbsp = QVF_SLICE::RemoveEmulationBytes(frame.get(), size);
        if (rbsp.size() > size)
            std::abort();
        return 0;
    }
    QVF_CAPFILE::SCaptureFileConfig fromText, fromFile;
    std::string errText, errFile;
    const int a = QVF_CAPFILE::ParseCaptureFileConfig(reinterpret_cast<const char *>(data), size, fromText, errText);
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size ? size : 1, "rb");
    if (!f)
        return 0;
    if (size == 0) {
        std::fclose(f);
        return 0;
    }
    const int b = QVF_CAPFILE::ReadCaptureFileConfig(f, fromFile, errFile);
    std::fclose(f);
    if (a != b || (a == 0 && (fromText.width != fromFile.width || fromText.height != fromFile.height ||
                              fromText.path != fromFile.path)))
        std::abort();
    if (a == 0 && (fromText.width < 0 || fromText.width > QVF_CAPFILE::MAX_SIDE || fromText.path.size() > 4096))
        std::abort();
    return 0;
}
