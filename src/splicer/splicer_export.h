// The export face of the splicer library: SPLICER_API marks what media sources and tests
// call; everything else of the library stays internal to it (hidden visibility).
#ifndef SPLICER_SPLICER_EXPORT_H_
#define SPLICER_SPLICER_EXPORT_H_

#define SPLICER_API __attribute__((visibility("default")))

#endif // SPLICER_SPLICER_EXPORT_H_
