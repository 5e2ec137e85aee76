// Which reader plays a file, and making it. The file play service picks the kind by the file's
// extension and makes the reader here, so every reader is listed in one place.
#ifndef QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_PRODUCT_FACTORY_H_
#define QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_PRODUCT_FACTORY_H_

#include "orx/base/orx_string.h"
#include "qvf/plugin/fileplay/fileplay_export.h"
#include "qvf/plugin/fileplay/media_product/media_product.h"

enum EProductKind {
    PRODUCT_MP4 = 0,          // ".mp4", any case
    PRODUCT_RECORD_FILE = 1,  // anything else, or no extension
    PRODUCT_PCAP = 2,         // ".pcap", any case
};

// The kind by the text from the last "." on, compared without case.
FILEPLAY_API int GetProductKind(const COrxString &fileName);
// A new reader of that kind for the file, or null when none can be made.
FILEPLAY_API IProduct *NewProduct(int kind, const COrxString &fileName);

#endif
