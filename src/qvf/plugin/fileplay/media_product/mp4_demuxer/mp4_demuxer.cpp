#include "qvf/plugin/fileplay/media_product/mp4_demuxer/mp4_demuxer.h"
