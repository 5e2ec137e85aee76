// COrxBase64: RFC 4648 Base64 into buffers from ACE_OS::malloc that the caller frees.
#ifndef ORX_BASE64_H_
#define ORX_BASE64_H_

#include "orx/base/orx_export.h"

class ORX_API COrxBase64 {
public:
    // Returns NUL-terminated text, *outLen its length; null for null data.
    // With lineBreaks a line feed follows every 72 characters and ends a partial last line.
    static unsigned char *encode(const unsigned char *data, unsigned len, unsigned *outLen,
                                 bool lineBreaks = true);
    // Returns the bytes followed by a NUL, *outLen their count; null on null or incomplete input.
    static unsigned char *decode(const unsigned char *text, unsigned *outLen);
    // Size of the buffer decode allocates for text.
    static unsigned length(const unsigned char *text);

protected:
    COrxBase64() {}

private:
    static void init();
};

#endif
