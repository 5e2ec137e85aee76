/*
 * Translates service types by linear search in two constant tables, cuts a host or a task address
 * out of URL text, and formats the current time. The URL functions walk the text by position and
 * return -1 as soon as a separator is missing. GetBxnAddr finds the path behind the host, then
 * lets GetBxnAddrItem move one shared cursor over four items.
 */
#include "qel_util/bxn2yqd.h"

#include "orx/codec/orx_codec/orx_datetime.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// One table row; FindFirst translates it from left to right, FindSecond from right to left.
struct STypePair {
    int16_t first;
    int16_t second;
};

// (GZR type, YQD type); the unused tail is (0, 0).
const STypePair kGzrYqd[21] = {
    {2258, 2258}, {2281, 2280}, {2293, 2294}, {2300, 2301}, {2331, 2333}, {2363, 2364},
};

// (GZR or YQD type, BXN type).
const STypePair kToBxn[21] = {
    {2258, 2262}, {2284, 2283}, {2285, 2286}, {2280, 2281}, {2292, 2291}, {2294, 2262}, {2301, 2300},
    {2302, 2262}, {2270, 2262}, {2316, 2317}, {2333, 2331}, {2338, 2291}, {2318, 2315}, {2339, 2340},
    {2346, 2347}, {2353, 2352}, {2303, 2304}, {2359, 2360}, {2364, 2262}, {2368, 2369}, {2809, 2262},
};

// The first matching row wins: in kGzrYqd 2281 gives 2280. Type 0 meets the zero tail or falls
// through, and gives 0 both ways.
int16_t FindFirst(const STypePair (&table)[21], int16_t type)
{
    for (const STypePair &p : table)
        if (p.first == type)
            return p.second;
    return 0;
}

// Needs a table whose second column does not repeat, as in the used rows of kGzrYqd. In kToBxn
// many rows end in 2262, and only the first of them would be found.
int16_t FindSecond(const STypePair (&table)[21], int16_t type)
{
    for (const STypePair &p : table)
        if (p.second == type)
            return p.first;
    return 0;
}

const char kRtspPrefix[] = "rtsp://";
// sizeof counts the terminating zero, so one is taken off: 7 characters.
const unsigned kRtspPrefixLen = sizeof kRtspPrefix - 1;

// Position of needle in text[from, len), or len.
unsigned Find(const char *text, unsigned len, const char *needle, unsigned needleLen, unsigned from)
{
    if (needleLen > len)
        return len;
    // The bound keeps the whole needle inside len, so memcmp never reads behind the text; a start
    // behind the last possible place gives len.
    for (unsigned i = from; i + needleLen <= len; ++i)
        if (std::memcmp(text + i, needle, needleLen) == 0)
            return i;
    return len;
}

unsigned FindChar(const char *text, unsigned len, char c, unsigned from)
{
    for (unsigned i = from; i < len; ++i)
        if (text[i] == c)
            return i;
    return len;
}

// The URL as a log line may show it.
COrxString ForLog(const COrxString &url) { return LogMaskedUrl(url); }

} // namespace

int16_t findYQDServiceType(int16_t type) { return FindFirst(kGzrYqd, type); }
int16_t findGZRServiceType(int16_t type) { return FindSecond(kGzrYqd, type); }
int16_t findBxnServiceType(int16_t type) { return FindFirst(kToBxn, type); }

int GetIpAddrByUrl(COrxString &host, const COrxString &url)
{
    const char *text = url.c_str();
    const unsigned len = url.length();
    // The prefix may stand anywhere in the text, not only at its beginning.
    const unsigned prefix = Find(text, len, kRtspPrefix, kRtspPrefixLen, 0);
    if (prefix == len) {
        ORX_LOG_ERROR("url:%s format error, cann't find 'rtsp://'.", ForLog(url).c_str());
        return -1;
    }
    const unsigned start = prefix + kRtspPrefixLen;
    if (start == len) {
        ORX_LOG_ERROR("url:%s format error.", ForLog(url).c_str());
        return -1;
    }
    const bool embedded = Find(text, len, kRtspPrefix, kRtspPrefixLen, start) != len;

    // The authority ends at the first '/', so a ':' or '@' in the path plays no part.
    const unsigned slash = FindChar(text, len, '/', start);
    unsigned hostStart = start;
    if (!embedded) {
        for (unsigned i = start; i < slash; ++i)
            if (text[i] == '@')
                hostStart = i + 1;
    }
    // Searched from hostStart, since a ':' between user and password would otherwise end the host.
    // Without a port the result is slash, and the host runs up to the path.
    const unsigned colon = FindChar(text, slash, ':', hostStart);
    if (colon == slash && slash == len) {
        ORX_LOG_ERROR("url:%s format error.", ForLog(url).c_str());
        return -1;
    }
    host.assign(text + hostStart, colon - hostStart);
    return 0;
}

int GetBxnAddrItem(const char *&cursor)
{
    // The order of the tests matters: cursor[1] may be read only once cursor[0] is known not to be
    // the terminator.
    if (!cursor || cursor[0] == '\0' || cursor[1] == '\0')
        return -1;
    const char *item = cursor + 1;
    const char *end = std::strchr(item, '/');
    if (!end)
        return -1;

    const char *p = item;
    bool negative = false;
    // Either sign is stepped over, but only '-' sets negative.
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    // Wraps as a 32-bit value: the item is cut to 16 bits by the caller anyway.
    uint32_t value = 0;
    // Stops at the first character that is no digit, so "12ab" counts as 12 and an empty item as
    // 0.
    while (p < end && *p >= '0' && *p <= '9')
        value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    // The '/' that closes this item opens the next one, so calls can be chained: on "/3/7/" the
    // first returns 3 and leaves "/7/", the second returns 7 and leaves "/".
    cursor = end;
    return static_cast<int>(negative ? 0u - value : value);
}

int GetBxnAddr(COrxMsgAddr &addr, COrxString &url)
{
    const char *text = url.c_str();
    const char *first = std::strchr(text, '/');
    // first[1] is readable because first points at a '/', with at least the terminator behind it.
    if (!first || first[1] != '/') {
        ORX_LOG_ERROR("url:%s format error, can't find '//'.", ForLog(url).c_str());
        return -1;
    }
    const char *hostStart = first + 2;
    // The search starts one character into the host, so the host has at least one character. For
    // "x//h/1/2/3/4/rest" the cursor starts at the '/' before 1 and ends at the one before "rest".
    const char *cursor = hostStart[0] ? std::strchr(hostStart + 1, '/') : nullptr;
    if (!cursor) {
        ORX_LOG_ERROR("url:%s format error.", ForLog(url).c_str());
        return -1;
    }

    int16_t *items[4] = {&addr.m_nNodeType, &addr.m_nNodeID, &addr.m_nTaskType, &addr.m_nTaskID};
    for (int16_t *item : items) {
        const int value = GetBxnAddrItem(cursor);
        if (value == -1) {
            ORX_LOG_ERROR("url:%s format error.", ForLog(url).c_str());
            return -1;
        }
        *item = static_cast<int16_t>(value);
    }
    if (cursor[1] == '\0') {
        ORX_LOG_ERROR("url:%s format error.", ForLog(url).c_str());
        return -1;
    }
    // cursor points into url's own text, so the tail is copied out before url is overwritten.
    const COrxString rest(cursor + 1);
    url = rest;
    return 0;
}

void GetNowTimeToString(COrxString &text)
{
    const time_t now = static_cast<time_t>(OrxThreadCachedTime());
    struct tm local;
    std::memset(&local, 0, sizeof local);
    localtime_r(&now, &local);
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    text = buf;
}
