// COrxString: the platform's narrow string. Up to 127 characters live inline; longer text
// moves to one ACE_OS::malloc block (a 32-bit capacity followed by the text) that any
// module may free, which is why construction and destruction are inline.
#ifndef ORX_BASE_ORX_STRING_H_
#define ORX_BASE_ORX_STRING_H_

#include "orx/base/orx_export.h"

#include <ace/OS_Memory.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// Formats v with "%.8lf" semantics into buf (at most cap - 1 characters, NUL-terminated),
// independent of the process locale. Returns the characters written.
ORX_API unsigned OrxFormatFixed(char *buf, std::size_t cap, double v, int precision = 8);

class ORX_API COrxString {
public:
    static const unsigned INLINE_SIZE = 128;
    // constexpr, so inline: it may be bound to a reference or have its address taken.
    static constexpr unsigned npos = 0xFFFFFFFFu;

    COrxString() : m_len(0), m_heap(nullptr) { m_buf[0] = '\0'; }
    COrxString(const char *text) : m_len(0), m_heap(nullptr)
    {
        m_buf[0] = '\0';
        if (text)
            assign_impl(text, static_cast<unsigned>(std::strlen(text)));
    }
    COrxString(const char *text, unsigned count) : m_len(0), m_heap(nullptr)
    {
        m_buf[0] = '\0';
        if (text)
            assign_impl(text, count);
    }
    COrxString(const COrxString &other) : m_len(0), m_heap(nullptr)
    {
        m_buf[0] = '\0';
        assign_impl(other.c_str(), other.m_len);
    }
    ~COrxString() { Release(); }

    COrxString &assign(const char *text, unsigned count);
    COrxString &operator=(const COrxString &other) { return assign(other.c_str(), other.m_len); }
    COrxString &operator=(const char *text)
    {
        return assign(text, text ? static_cast<unsigned>(std::strlen(text)) : 0);
    }
    COrxString &operator=(char c);
    COrxString &operator=(double v);

    COrxString &operator+=(char c) { return append_impl(&c, 1); }
    COrxString &operator+=(double v);
    COrxString &operator+=(const char *text)
    {
        return text ? append_impl(text, static_cast<unsigned>(std::strlen(text))) : *this;
    }
    COrxString &operator+=(const COrxString &other) { return append_impl(other.c_str(), other.m_len); }
    COrxString &operator+=(short v);
    COrxString &append(const char *text, unsigned count) { return append_impl(text, count); }

    const char *c_str() const { return m_heap ? m_heap + sizeof(int32_t) : m_buf; }
    unsigned length() const { return m_len; }
    unsigned size() const { return m_len; }
    bool empty() const { return m_len == 0; }
    // Capacity of the heap block, 0 while inline.
    int capacity() const
    {
        int32_t cap = 0;
        if (m_heap)
            std::memcpy(&cap, m_heap, sizeof cap);
        return cap;
    }
    bool is_inline() const { return m_heap == nullptr; }

    char operator[](unsigned index) const;

    bool operator==(const COrxString &other) const;
    bool operator!=(const COrxString &other) const { return !(*this == other); }
    bool operator<(const COrxString &other) const;
    bool operator>(const COrxString &other) const;

    unsigned find(char c, unsigned start = 0) const;
    unsigned find(const COrxString &other) const;
    unsigned find_r(char c) const;

    void TrimLeft();
    void TrimRight();
    void TrimLeft(unsigned n);
    void TrimRight(unsigned n);
    void MakeLower();
    void MakeUpper();

    COrxString substr(unsigned pos, unsigned len = npos) const;
    void substr(COrxString &out, unsigned pos, unsigned len = npos) const;

private:
    char *text() { return m_heap ? m_heap + sizeof(int32_t) : m_buf; }
    void assign_impl(const char *text, unsigned count);
    COrxString &append_impl(const char *text, unsigned count);
    void KeepRange(unsigned from, unsigned count);
    void EnlargeBuffer(unsigned extra);
    void AllocateBuffer(unsigned extra);
    void Release()
    {
        if (m_heap) {
            ACE_OS::free(m_heap);
            m_heap = nullptr;
        }
    }
    static char *NewBlock(unsigned length);
    static int compare_common(const COrxString &a, const COrxString &b);

    char m_buf[INLINE_SIZE];
    uint32_t m_len;
    char *m_heap;
};

// Replaces the text with v in "%.8lf" form.
ORX_API COrxString &operator<<(COrxString &s, double v);
// Keeps v in a per-thread slot; the string is unchanged.
ORX_API COrxString &operator<<(COrxString &s, short v);

#endif
