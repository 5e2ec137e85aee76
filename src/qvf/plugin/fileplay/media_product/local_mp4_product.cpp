#include "qvf/plugin/fileplay/media_product/local_mp4_product.h"

CMp4Product::CMp4Product(const COrxString &fileName) : IProduct(fileName) {}

CMp4Product::~CMp4Product() {}

void CMp4Product::Open(CProductMediaInfo &info) { (void)info; }

int CMp4Product::Read() { return 0; }

void CMp4Product::Seek(uint32_t seconds) { (void)seconds; }

void CMp4Product::Close() {}

AVCodecContext *CMp4Product::GetCodecContext() { return nullptr; }
