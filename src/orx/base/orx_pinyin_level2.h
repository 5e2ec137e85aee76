// The pinyin of the GB2312 level-2 characters, generated from Unihan data by
// tools/gen_pinyin_level2.py.
#ifndef ORX_BASE_ORX_PINYIN_LEVEL2_H_
#define ORX_BASE_ORX_PINYIN_LEVEL2_H_

#include "orx/base/orx_export.h"

constexpr int ORX_PINYIN_LEVEL2_FIRST = 5601;
constexpr int ORX_PINYIN_LEVEL2_LAST = 8794;

// Index code - ORX_PINYIN_LEVEL2_FIRST; null where a code has no reading.
extern ORX_API const char *const g_orxPinyinLevel2[ORX_PINYIN_LEVEL2_LAST - ORX_PINYIN_LEVEL2_FIRST + 1];

#endif
