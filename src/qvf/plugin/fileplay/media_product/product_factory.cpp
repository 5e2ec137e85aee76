/*
 * Maps a file name to a reader kind by its extension and creates the matching IProduct.
 */
#include "qvf/plugin/fileplay/media_product/product_factory.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "qvf/plugin/fileplay/media_product/local_mp4_product.h"
#include "qvf/plugin/fileplay/media_product/local_record_file_product.h"
#include "qvf/plugin/fileplay/media_product/pcap_file_product.h"

int GetProductKind(const COrxString &fileName)
{
    const char *dot = std::strrchr(fileName.c_str(), '.');
    if (!dot)
        return PRODUCT_RECORD_FILE;
    // Works on a lower-cased copy, so "Clip.MP4" and "clip.mp4" give the same kind. The cast to
    // unsigned char is needed because tolower is undefined for negative char values.
    std::string ext(dot);
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".mp4")
        return PRODUCT_MP4;
    if (ext == ".pcap")
        return PRODUCT_PCAP;
    return PRODUCT_RECORD_FILE;
}

IProduct *NewProduct(int kind, const COrxString &fileName)
{
    switch (kind) {
    case PRODUCT_MP4:
        return new (std::nothrow) CMp4Product(fileName);
    case PRODUCT_RECORD_FILE:
        return new (std::nothrow) CRecordFileProduct(fileName);
    case PRODUCT_PCAP:
        return new (std::nothrow) CPcapFileProduct(fileName);
    default:
        // A kind outside EProductKind gives null, as does a failed nothrow allocation above, so
        // callers must check.
        return nullptr;
    }
}
