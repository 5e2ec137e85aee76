// CMp4Demuxer: one MP4 file through libavformat.
#ifndef QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_MP4_DEMUXER_MP4_DEMUXER_H_
#define QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_MP4_DEMUXER_MP4_DEMUXER_H_

#include "qvf/plugin/fileplay/fileplay_export.h"

class FILEPLAY_API CMp4Demuxer {
public:
    CMp4Demuxer() {}
    virtual ~CMp4Demuxer() {}
};

#endif
