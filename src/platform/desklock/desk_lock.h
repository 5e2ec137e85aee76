// Whether the user's desktop is locked: logind's "LockedHint" of the session this process
// belongs to (XDG_SESSION_ID, else the session logind gives the process), read over the system
// bus. No system bus, no session or no answer reads as unlocked.
//
// Tests replace the reading with DeskLockSetProbe; the probe is called on the thread that
// asks. Any thread; each call opens and closes its own bus connection.
#ifndef PLATFORM_DESKLOCK_DESK_LOCK_H_
#define PLATFORM_DESKLOCK_DESK_LOCK_H_

// 1 locked, 0 unlocked; a negative answer (the state could not be read) counts as unlocked.
typedef int (*DeskLockProbe)();

int DeskLockIsLocked();

// Installs probe in place of logind (null restores logind); returns the previous probe.
DeskLockProbe DeskLockSetProbe(DeskLockProbe probe);

#endif  // PLATFORM_DESKLOCK_DESK_LOCK_H_
