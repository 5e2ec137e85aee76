// The base of socket handlers that a reactor task watches: the handler's place in the task's
// event table, the events it wants and a reference count.
//
// The count is a plain integer: a handler belongs to one reactor task and is used on that
// task's thread; code that shares a handler between threads serialises its references.
#ifndef ORX_SERVICE_ORX_SERVICE_HANDLER_H_
#define ORX_SERVICE_ORX_SERVICE_HANDLER_H_

#include "orx/base/orx_export.h"

#include <cstdint>

// Event bits of a handler (the values of ACE's event-handler masks).
enum {
    ORX_READ_MASK = 1,
    ORX_WRITE_MASK = 2,
    ORX_EXCEPT_MASK = 4,
    ORX_ACCEPT_MASK = 8,
    ORX_CONNECT_MASK = 16,
    // In UnRegistHandler: leave the handler's handle_close uncalled.
    ORX_DONT_CALL_MASK = 512,
    // In UnRegistHandler: every event, without handle_close.
    ORX_ALL_EVENTS_MASK = 1023
};

class ORX_API CServiceHandler {
public:
    CServiceHandler() : m_nSlotIndex(-1), m_nServiceMask(0), m_nRefCount(1) {}
    CServiceHandler(const CServiceHandler &other) = default;
    CServiceHandler &operator=(const CServiceHandler &other) = default;
    virtual ~CServiceHandler() {}

    virtual int handle_input() = 0;
    virtual int handle_output() = 0;
    virtual int handle_exception() = 0;
    virtual int handle_close() = 0;
    // The socket; -1 when the handler has none.
    virtual int get_handle() const = 0;
    // Drops one reference; true when that was the last one and the handler was destroyed.
    virtual bool ReleaseServiceHandler()
    {
        if (--m_nRefCount > 0)
            return false;
        Destroy();
        return true;
    }

    int32_t GetRefNum() const { return m_nRefCount; }
    // One more reference, for a call made outside the reactor's event dispatch.
    void RetainServiceHandler() { ++m_nRefCount; }
    // The handler's position in its reactor task's table; -1 while it is in none.
    int32_t GetSlotIndex() const { return m_nSlotIndex; }

    // True when the socket reports no pending error; false (errno set) when it cannot be asked.
    bool IsSocketValide();

protected:
    uint32_t GetServiceMask() const { return m_nServiceMask; }
    void ResetServiceHandler() { m_nServiceMask = 0; }
    // Adds those of the read, write, accept and connect bits set in mask: 0 when the mask
    // changed, -1 when it stayed the same.
    int SetServiceMask(unsigned long mask)
    {
        uint32_t next = m_nServiceMask | (static_cast<uint32_t>(mask) & EVENT_BITS);
        if (next == m_nServiceMask)
            return -1;
        m_nServiceMask = next;
        return 0;
    }
    // Removes those bits: 0 when the mask changed, -1 otherwise.
    int ClearServiceMask(unsigned long mask)
    {
        uint32_t next = m_nServiceMask & ~(static_cast<uint32_t>(mask) & EVENT_BITS);
        if (next == m_nServiceMask)
            return -1;
        m_nServiceMask = next;
        return 0;
    }

private:
    friend class COrxReactorThreadTask;
    friend class COrxReactorThreadTaskBase;

    enum { EVENT_BITS = ORX_READ_MASK | ORX_WRITE_MASK | ORX_ACCEPT_MASK | ORX_CONNECT_MASK };

    // Frees the handler; each subclass decides how.
    virtual void Destroy() = 0;

    void IncRef() { ++m_nRefCount; }
    void SetSlotIndex(int32_t slot) { m_nSlotIndex = slot; }
    void ResetSlotIndex() { m_nSlotIndex = -1; }

    int32_t m_nSlotIndex;
    uint32_t m_nServiceMask;
    int32_t m_nRefCount;
};

#endif
