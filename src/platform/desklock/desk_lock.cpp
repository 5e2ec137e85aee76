/*
 * Answers from an installed probe when there is one, and otherwise asks logind in two steps: the
 * session id is exchanged for an object path, then a property of that object is read. The probe
 * pointer is the state that callers share; it is atomic, so installing and asking need no lock.
 */
#include "platform/desklock/desk_lock.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

std::atomic<DeskLockProbe> g_probe{nullptr};

// The session of this process: the environment's first, then logind's view of the process.
std::string SessionId()
{
    if (const char *env = std::getenv("XDG_SESSION_ID"); env && *env)
        return env;
    char *session = nullptr;
    if (sd_pid_get_session(0, &session) < 0 || !session)
        return std::string();
    // sd-login hands over a malloc'ed string, so it is copied before being freed here.
    std::string id(session);
    std::free(session);
    return id;
}

int LogindLockedHint()
{
    const std::string id = SessionId();
    if (id.empty())
        return 0;
    sd_bus *bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return 0;
    int locked = 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    const char *path = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "GetSession", &error, &reply, "s", id.c_str()) >= 0 &&
        sd_bus_message_read(reply, "o", &path) >= 0 && path) {
        int hint = 0;
        // sd-bus wants an unset error for the next call. The reply stays alive until after that
        // call because path points into it.
        sd_bus_error_free(&error);
        if (sd_bus_get_property_trivial(bus, "org.freedesktop.login1", path, "org.freedesktop.login1.Session",
                                        "LockedHint", &error, 'b', &hint) >= 0)
            locked = hint ? 1 : 0;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return locked;
}

}  // namespace

int DeskLockIsLocked()
{
    // Loaded once, so a concurrent swap cannot make the pointer null between the test and the
    // call.
    if (DeskLockProbe probe = g_probe.load(std::memory_order_acquire))
        return probe() > 0 ? 1 : 0;
    return LogindLockedHint();
}

DeskLockProbe DeskLockSetProbe(DeskLockProbe probe) { return g_probe.exchange(probe, std::memory_order_acq_rel); }
