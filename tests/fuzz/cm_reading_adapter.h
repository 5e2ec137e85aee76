// The crypto-module fuzz targets' device adapter: everything the manager hands it is read whole,
// so a length past the frame shows under ASan.
#ifndef TESTS_FUZZ_CM_READING_ADAPTER_H_
#define TESTS_FUZZ_CM_READING_ADAPTER_H_

#include "qvf/plugin/cryptosvc/cm_manager.h"

namespace {

// Bytes from the manager's send, notify and output calls all go through Touch into g_sink, and
// every override then returns 0. Being volatile, g_sink keeps the compiler from dropping reads
// whose sum nothing uses.
volatile unsigned g_sink;

void Touch(const unsigned char *p, int n)
{
    // The loop would silently skip a negative length, so it traps here; zero reads nothing, even
    // with a null pointer.
    if (n < 0)
        __builtin_trap();
    for (int i = 0; i < n; ++i)
        g_sink += p[i];
}

class CReadingAdapter : public CCmAdapter {
public:
    int SendData2Kdc(unsigned char *data, int length) override
    {
        Touch(data, length);
        return 0;
    }
    int SendData2Peer(unsigned int, unsigned int, unsigned char *data, int length) override
    {
        Touch(data, length);
        return 0;
    }
    int OpenDevice(unsigned char, COrxString, int) override { return 0; }
    int CloseDevice(unsigned char) override { return 0; }
    int OnDeviceNotify(unsigned short, unsigned int, int, unsigned int, COrxString text) override
    {
        Touch(reinterpret_cast<const unsigned char *>(text.c_str()), static_cast<int>(text.length()));
        return 0;
    }
    int OnDeviceOutput(unsigned short, unsigned char *data, int length, unsigned int) override
    {
        // Null is accepted here whatever the length, while the two send overrides would read
        // through it.
        if (data)
            Touch(data, length);
        return 0;
    }
    // Leaves the buffer unread and unwritten.
    int WriteAndRead(int, unsigned char *, unsigned int, unsigned int) override { return 0; }
};

} // namespace

#endif  // TESTS_FUZZ_CM_READING_ADAPTER_H_
