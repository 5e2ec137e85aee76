/*
 * Passes finished media buffers to a product's callback as items and frees them by kind: audio
 * buffers are reference counted, other kinds come from the C heap.
 */
#include "qvf/plugin/fileplay/media_product/media_product.h"

#include <new>

#include <ace/OS_NS_stdlib.h>

#include "qvf/lib/common/rc_alloc.h"

namespace {

void ReleaseMediaBuffer(uint32_t kind, char *buffer)
{
    if (!buffer)
        return;
    if (kind != MEDIA_ITEM_AUDIO)
        ACE_OS::free(buffer);
    else
        RcRelease(buffer);
}

} // namespace

void ReleaseMediaItem(CMediaItem *item)
{
    if (!item)
        return;
    ReleaseMediaBuffer(item->m_nType, item->m_pData);
    delete item;
}

void IProduct::HandOver(uint32_t kind, uint32_t timestamp, char *buffer, uint32_t length)
{
    auto *item = m_pCallback ? new (std::nothrow) CMediaItem : nullptr;
    if (!item) {
        // The buffer belongs to this method from the call on, so it is released when no item can
        // carry it.
        ReleaseMediaBuffer(kind, buffer);
        return;
    }
    item->m_nType = kind;
    item->m_nLength = length;
    item->m_nTimeStamp = timestamp;
    item->m_pData = buffer;
    m_pCallback->AddMapMediaItem(item);
}

char *IProduct::NewAudioBuffer(uint32_t length) const
{
    // Rounds up to a multiple of 64: 100 becomes 128, 0 stays 0.
    const size_t rounded = (static_cast<size_t>(length) + 63) / 64 * 64;
    return static_cast<char *>(RcAllocWithContext(nullptr, m_nAudioHeadRoom + rounded));
}
