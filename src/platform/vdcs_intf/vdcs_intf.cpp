/*
 * Puts the C calls over CmDevice, the state file and the key server. cm_init loads or creates the
 * state, builds a device and enters it in a process-wide registry; cm_write_read looks the handle
 * up there, lets the device answer and then bends that answer if a fault is planned; cm_exit takes
 * the handle out and deletes the device. The fault plan is shared by all handles, so the next
 * answer from any of them takes the next fault. The enrolment calls use no handle: they load the
 * state file, change it and save it.
 */
#include "platform/vdcs_intf/vdcs_intf.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "platform/vdcs_intf/cm_device.h"
#include "platform/vdcs_intf/cm_kdc.h"

namespace {

// One per process. The lock guards open, answerFaults and initFailures; the two atomics are
// changed under it too, but can be read without it on the path of every command.
struct Registry {
    std::mutex lock;
    std::set<cmsim::CmDevice *> open;
    std::deque<int> answerFaults;
    std::atomic<size_t> faultsPlanned{0};  // answerFaults' size, read without the lock per answer
    int initFailures = 0;
    std::atomic<uint64_t> closes{0};  // handles closed so far: a thread's last checked handle is
                                      // still open while this has not moved
};

Registry &Reg()
{
    static Registry *r = new Registry;  // lives to the end: handles may close during exit
    return *r;
}

int TakeAnswerFault()
{
    if (Reg().faultsPlanned.load(std::memory_order_acquire) == 0)
        return 0;
    std::lock_guard<std::mutex> g(Reg().lock);
    // Asked again under the lock, as another thread may have taken the last fault since the count
    // was read.
    if (Reg().answerFaults.empty())
        return 0;
    const int f = Reg().answerFaults.front();
    Reg().answerFaults.pop_front();
    Reg().faultsPlanned.store(Reg().answerFaults.size(), std::memory_order_release);
    return f;
}

// The handle is open. A thread that found a handle open knows it still is while no handle was
// closed since; only then is the set asked again (under the lock).
bool IsOpen(cmsim::CmDevice *dev)
{
    thread_local struct {
        cmsim::CmDevice *dev = nullptr;
        uint64_t closes = 0;
    } last;  // one thread-local lookup per call
    const uint64_t closes = Reg().closes.load(std::memory_order_acquire);
    // The pointer alone would not do: a new device can get the address of a deleted one. A close
    // in between has moved the count, so the set is asked again.
    if (dev && dev == last.dev && closes == last.closes)
        return true;
    std::lock_guard<std::mutex> g(Reg().lock);
    if (!Reg().open.count(dev))
        return false;
    last.dev = dev;
    // Read under the lock, where cm_exit also raises it, so the count belongs to the same moment
    // as the lookup in the set.
    last.closes = Reg().closes.load(std::memory_order_relaxed);
    return true;
}

} // namespace

extern "C" {

void *cm_init(const char *path, int, int)
{
    {
        std::lock_guard<std::mutex> g(Reg().lock);
        // Comes before the path check, so a call with a null path uses up a planned failure too.
        if (Reg().initFailures > 0) {
            --Reg().initFailures;
            return nullptr;
        }
    }
    if (!path || !*path)
        return nullptr;
    cmsim::CmState state;
    if (!cmsim::LoadState(path, state)) {
        // A missing file makes a new device; a file that is there but does not parse is kept.
        if (::access(path, F_OK) == 0 || !state.Fresh() || !cmsim::SaveState(path, state))
            return nullptr;
    }
    auto *dev = new (std::nothrow) cmsim::CmDevice(path, state);
    if (!dev)
        return nullptr;
    std::lock_guard<std::mutex> g(Reg().lock);
    Reg().open.insert(dev);
    return dev;
}

int cm_write_read(void *handle, const unsigned char *frame, unsigned int length, unsigned char *answer,
                  unsigned int limit)
{
    auto *dev = static_cast<cmsim::CmDevice *>(handle);
    if (!IsOpen(dev))
        return -1;
    const int n = dev->Process(frame, length, answer, limit);
    // A fault is taken only when the device gave an answer, so a failed command leaves the plan as
    // it is. The device has already carried out the command by then, even if the caller is told 0
    // or -1.
    switch (n > 0 ? TakeAnswerFault() : 0) {
    case CMSIM_ANSWER_EMPTY:
        return 0;
    case CMSIM_ANSWER_FAIL:
        return -1;
    case CMSIM_ANSWER_BAD_MAGIC:
        answer[0] = 0x06;
        answer[1] = 0x52;
        break;
    case CMSIM_ANSWER_ERROR_BYTE:
        // An answer of the header alone has no result byte to change, yet the fault is used up.
        if (n > cmsim::kHeaderBytes)
            answer[cmsim::kHeaderBytes] = 0x20;
        break;
    case CMSIM_ANSWER_WRONG_SEQ: {
        // Wraps at 16 bits: 0xFFFF + 1 is 0x10000, and the two bytes written are 00 00.
        const unsigned seq = (answer[6] << 8 | answer[7]) + 1u;
        answer[6] = static_cast<unsigned char>(seq >> 8);
        answer[7] = static_cast<unsigned char>(seq);
        break;
    }
    default:
        break;
    }
    return n;
}

int cm_exit(void *handle)
{
    auto *dev = static_cast<cmsim::CmDevice *>(handle);
    {
        std::lock_guard<std::mutex> g(Reg().lock);
        // Looks up the pointer's value without following it, so closing a handle twice gives -1.
        if (!Reg().open.erase(dev))
            return -1;
        // Raised before the delete, so that the handles other threads remember are looked up
        // again.
        Reg().closes.fetch_add(1, std::memory_order_release);
    }
    delete dev;
    return 0;
}

void cmsim_plan_answer(int fault)
{
    std::lock_guard<std::mutex> g(Reg().lock);
    Reg().answerFaults.push_back(fault);
    Reg().faultsPlanned.store(Reg().answerFaults.size(), std::memory_order_release);
}

void cmsim_fail_init(int count)
{
    std::lock_guard<std::mutex> g(Reg().lock);
    // Replaces the earlier count, it does not add to it; a negative count plans none.
    Reg().initFailures = std::max(0, count);
}

void cmsim_reset(void)
{
    std::lock_guard<std::mutex> g(Reg().lock);
    // Handles that are open stay open; only the plan is dropped.
    Reg().answerFaults.clear();
    Reg().faultsPlanned.store(0, std::memory_order_release);
    Reg().initFailures = 0;
}

int cmsim_enrol_user(const char *path, const char *user, const char *password)
{
    if (!path || !user || !password)
        return -1;
    const std::string id(user);
    if (id.empty() || id.size() > cmsim::kUserIdBytes)
        return -1;
    cmsim::CmState state;
    // A missing file starts from a fresh state, while one that exists but cannot be loaded is left
    // alone, as in cm_init.
    if (!cmsim::LoadState(path, state) && (::access(path, F_OK) == 0 || !state.Fresh()))
        return -1;
    cmsim::CmUser *u = state.Find(id);
    if (!u) {
        state.users.push_back(cmsim::CmUser());
        // Taken after push_back, which may move the users.
        u = &state.users.back();
        u->id = id;
    }
    // Enrolling a known user again draws a new salt and also replaces the hash a reset restores;
    // its authentication key stays.
    if (!cmsim::SetPassword(*u, password, true))
        return -1;
    return cmsim::SaveState(path, state) ? 0 : -1;
}

int cmsim_answer_net_auth(const char *path, int on)
{
    cmsim::CmState state;
    if (!path || !cmsim::LoadState(path, state))
        return -1;
    state.netAuth = on != 0;
    return cmsim::SaveState(path, state) ? 0 : -1;
}

int cmsim_set_auth_key(const char *path, const char *user, const unsigned char *key, int length)
{
    cmsim::CmState state;
    // key may be null only with length 0, where the assign below copies nothing and so clears the
    // stored key.
    if (!path || !user || (length != 0 && (length != cmsim::kKeyBytes || !key)) || !cmsim::LoadState(path, state))
        return -1;
    cmsim::CmUser *u = state.Find(user);
    if (!u)
        return -1;
    u->authKey.assign(key, key + length);
    return cmsim::SaveState(path, state) ? 0 : -1;
}

int cmkdc_add_user(const char *user, const unsigned char *key, int length)
{
    if (!user || !key || length != cmsim::kKeyBytes)
        return -1;
    return cmsim::TheKdc().AddUser(user, key) ? 0 : -1;
}

void cmkdc_reset(void) { cmsim::TheKdc().Reset(); }

int cmkdc_process(const unsigned char *in, int length, unsigned char *out, int capacity)
{
    // Refused before the casts, since a negative int would become a huge size_t.
    if (length < 0 || capacity < 0)
        return -1;
    return cmsim::TheKdc().Process(in, static_cast<size_t>(length), out, static_cast<size_t>(capacity));
}

}  // extern "C"
