// The crypto-module service's reading of device response frames (ParseDeviceResponse): any
// bytes, of any length, as a local or network device might answer. Everything handed to the
// adapter is read whole, so a length past the frame shows under ASan.
#include <cstdint>
#include <vector>

#include "cm_reading_adapter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CReadingAdapter adapter;
    static CCmManager manager(&adapter);
    std::vector<unsigned char> frame(data, data + size);  // exactly the bytes given
    manager.ParseDeviceResponse(frame.empty() ? nullptr : frame.data(), static_cast<unsigned>(frame.size()));
    return 0;
}
