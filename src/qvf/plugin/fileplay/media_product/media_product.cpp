#include "qvf/plugin/fileplay/media_product/media_product.h"

#include <ace/OS_NS_stdlib.h>

#include "platform/common/rc_alloc.h"

void ReleaseMediaItem(CMediaItem *item)
{
    if (!item)
        return;
    if (item->m_pData) {
        if (item->IsVideo())
            ACE_OS::free(item->m_pData);
        else
            RcRelease(item->m_pData);
    }
    delete item;
}
