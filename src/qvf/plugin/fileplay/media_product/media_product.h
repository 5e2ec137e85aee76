// The file readers of the local file play service and what they hand over: the face itself
// lives with the other plug-in faces (qvf/plugin_api/media_product_interface.h), so the
// packet-file capture source reads through it too.
#ifndef QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_MEDIA_PRODUCT_H_
#define QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_MEDIA_PRODUCT_H_

#include "qvf/plugin/fileplay/fileplay_export.h"
#include "qvf/plugin_api/media_product_interface.h"

#endif
