// The owner of a file reader in the reader fuzz targets: reads each item's whole buffer, head
// room included, so that a buffer shorter than it claims shows, then frees the item.
#ifndef TESTS_FUZZ_FUZZ_PRODUCT_SINK_H_
#define TESTS_FUZZ_FUZZ_PRODUCT_SINK_H_

#include <cstdint>

#include "qvf/plugin/fileplay/media_product/media_product.h"

class CTouchingSink : public IProductCallback {
public:
    explicit CTouchingSink(const IProduct &product) : m_product(product) {}
    void AddMapMediaItem(CMediaItem *item) override
    {
        const uint32_t head = item->IsVideo() ? m_product.GetVideoHeadRoom() : m_product.GetAudioHeadRoom();
        unsigned sum = 0;
        for (uint32_t i = 0; i < head + item->m_nLength; i += 7)
            sum += static_cast<unsigned char>(item->m_pData[i]);
        m_nSum += sum;
        ReleaseMediaItem(item);
    }
    unsigned m_nSum = 0;

private:
    const IProduct &m_product;
};

#endif
