// Decodes arbitrary bodies with the binary value steps; each step is chosen by a byte of the
// body itself, so the fuzzer explores every sequence of member types.
#include "orx/codec/orx_codec/orx_vcodec.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The heap copy is exactly as long as the input, so a sanitizer can see a read past the body.
    // An empty input gets one byte of storage, but the state is still told a length of 0.
    std::unique_ptr<char[]> buf(new char[size ? size : 1]);
    if (size)
        std::memcpy(buf.get(), data, size);
    COrxDecodeState st(buf.get(), static_cast<uint32_t>(size));
    ORX_CODEC::COrxBlob blob;
    COrxString str;
    ORX_CODEC::COrxDateTimeString dts;
    ORX_CODEC::COrxCStyleString cs;
    char name[16];
    ORX_CODEC::COrxDate d;
    ORX_CODEC::COrxTime t;
    ORX_CODEC::COrxDateTime dt;
    unsigned char op;
    while (st.Read(op) == 0) {
        const char *before = st.m_pCursor;
        int rc = 0;
        // The remainder maps every byte to a step: 3 and 17 both bind dts, 13 and 27 both bind a
        // bool.
        switch (op % 14) {
        case 0: rc = OrxVCodecBindAttr(name, st); break;
        case 1: rc = OrxVCodecBindAttr(cs, st); break;
        case 2: rc = OrxVCodecBindAttr(str, st); break;
        case 3: rc = OrxVCodecBindAttr(dts, st); break;
        case 4: rc = OrxVCodecBindAttr(blob, st); break;
        case 5: rc = OrxVCodecBindAttr(d, st); break;
        case 6: rc = OrxVCodecBindAttr(t, st); break;
        case 7: rc = OrxVCodecBindAttr(dt, st); break;
        case 8: { short v; rc = OrxVCodecBindAttr(v, st); break; }
        case 9: { unsigned int v; rc = OrxVCodecBindAttr(v, st); break; }
        case 10: { long long v; rc = OrxVCodecBindAttr(v, st); break; }
        case 11: { float v; rc = OrxVCodecBindAttr(v, st); break; }
        case 12: { double v; rc = OrxVCodecBindAttr(v, st); break; }
        default: { bool v; rc = OrxVCodecBindAttr(v, st); break; }
        }
        // A step may stand still or move forward, but not go back or pass the length, even when it
        // fails.
        if (st.m_pCursor < before || st.Consumed() > st.m_nLength)
            __builtin_trap();
        // After success name must hold its NUL within 16 bytes, so at most 15 characters. After a
        // failure its content is not looked at.
        if (rc == 0 && op % 14 == 0 && std::strlen(name) >= sizeof name)
            __builtin_trap();
        if (rc != 0)
            break;
    }
    blob.FreeBuffer();
    return 0;
}
