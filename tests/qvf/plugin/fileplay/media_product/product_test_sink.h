// The owner's side of a reader in these tests: collects every item handed over and gives
// them all back at the end.
#ifndef TESTS_QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_PRODUCT_TEST_SINK_H_
#define TESTS_QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_PRODUCT_TEST_SINK_H_

#include <vector>

#include "qvf/plugin/fileplay/media_product/media_product.h"

class ItemSink : public IProductCallback {
public:
    ~ItemSink() override { Clear(); }
    void AddMapMediaItem(CMediaItem *item) override { items.push_back(item); }
    void Clear()
    {
        for (CMediaItem *item : items)
            ReleaseMediaItem(item);
        items.clear();
    }
    size_t Count(bool video) const
    {
        size_t n = 0;
        for (const CMediaItem *item : items)
            n += item->IsVideo() == video;
        return n;
    }
    std::vector<CMediaItem *> items;
};

// Reads until the reader answers 0, at most limit times; the number of reads that answered 1.
inline int ReadToEnd(IProduct &product, int limit = 100000)
{
    int reads = 0;
    while (reads < limit && product.Read() == 1)
        ++reads;
    return reads;
}

#endif
