// The software crypto device behind vdcs_intf.h: its state (cm_state.cpp keeps it in a file)
// and the parser of command frames that answers them (cm_device.cpp). Every length in a frame
// is checked against the bytes given and against kMaxFrame before anything is read.
#ifndef PLATFORM_VDCS_INTF_CM_DEVICE_H_
#define PLATFORM_VDCS_INTF_CM_DEVICE_H_

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vdcs_intf/cm_cipher.h"

namespace cmsim {

enum {
    kMagic = 0x0651,
    kHeaderBytes = 12,
    kMaxFrame = 16384,      // a frame longer than the service's buffers is refused
    kUserIdBytes = 20,
    kMaxPassword = 12,
    kDefaultWakeUp = 2304,
    kPbkdf2Rounds = 100000,
    kSaltBytes = 16,
    kHashBytes = 32
};

// Result bytes of this device: 0 success; single commands 1 to 4; block commands 16 and up.
enum {
    kOk = 0,
    kDenied = 1,        // wrong password, unknown user, user not bound
    kNotLoggedIn = 3,
    kBadParam = 4,
    kBlockRefused = 0x10,  // no login, low-power mode, bad length
    kBlockCorrupt = 0x11   // a sealed block that does not open
};

// KdcRequest: the user has no key with the key server.
const uint8_t kKdcNotEnrolled = 0xFF;

struct CmUser {
    std::string id;
    std::vector<uint8_t> salt;
    uint32_t rounds = kPbkdf2Rounds;
    std::vector<uint8_t> hash;
    std::vector<uint8_t> initialHash;  // reset password restores it
    std::vector<uint8_t> authKey;      // network authentication with the key server, empty when none
};

struct CmState {
    uint8_t key[kKeyBytes] = {};
    uint32_t wakeUp = kDefaultWakeUp;
    std::string bound;
    bool destroyed = false;
    // Answers network authentication itself (no key server behind it).
    bool netAuth = false;
    std::vector<CmUser> users;

    CmUser *Find(const std::string &id);
    // A fresh state with a random storage key. false when no random bytes can be had.
    bool Fresh();
};

// Reads a state file; false when it is missing or does not parse (then state is untouched).
bool LoadState(const std::string &path, CmState &state);
// Writes the state file (owner-only permissions, replaced whole). false on failure.
bool SaveState(const std::string &path, const CmState &state);
// A state file's text and back (what LoadState and SaveState read and write).
bool ParseState(const std::string &text, CmState &state);
std::string FormatState(const CmState &state);

// PBKDF2-HMAC-SHA256 of password with salt.
bool HashPassword(const std::string &password, const std::vector<uint8_t> &salt, uint32_t rounds,
                  std::vector<uint8_t> &out);
// Sets user's password hash; enrol draws a new salt and makes it the hash a reset restores.
bool SetPassword(CmUser &user, const std::string &password, bool enrol);

class CmDevice {
public:
    // path empty: the state lives in memory only (the fuzz target).
    CmDevice(const std::string &path, const CmState &state) : m_path(path), m_state(state) {}

    // Answers one command frame into answer (at most limit bytes): the answer's length, or -1
    // for a frame that does not parse, a command this device does not answer, or an answer
    // that does not fit limit.
    int Process(const uint8_t *frame, size_t length, uint8_t *answer, size_t limit);

private:
    // Writes the answer frame: payload (n bytes), then placed bytes already written behind it.
    int Answer(uint16_t seq, uint16_t code, const uint8_t *payload, size_t n, uint8_t *answer, size_t limit,
               size_t placed = 0);
    int Login(const uint8_t *p, size_t n, uint8_t &result);
    int ChangePassword(const uint8_t *p, size_t n, uint8_t &result);
    // The block command: its output (outLen bytes) written to out, which holds room bytes.
    int Block(bool encrypt, const uint8_t *p, size_t n, uint8_t *out, size_t room, size_t &outLen);
    // The key of a session's blocks: its own once applied or agreed, else the storage key.
    const uint8_t *KeyFor(uint32_t sessionId) const;
    // Session keys: apply key (from the storage key, which devices over one state file share,
    // as the key server would hand the same key to both ends), release key, and the offline
    // talk's X25519 exchange. Each fills out (the answer's payload after the result byte).
    uint8_t ApplyKey(const uint8_t *p, size_t n, std::vector<uint8_t> &out);
    uint8_t ReleaseKey(const uint8_t *p, size_t n);
    uint8_t OfflineTalk(uint16_t code, const uint8_t *p, size_t n, std::vector<uint8_t> &out);
    // The key server's part (cm_net_auth.cpp): a request for the logged-in user (kind
    // kKdcAuth, or kKdcKey for a session), kept pending until its answer; request is the
    // 0xBB16 answer's data. 0, kKdcNotEnrolled for a user without an authentication key (the
    // command then goes unanswered), or the result that refuses the command at once.
    uint8_t KdcRequest(uint8_t kind, uint32_t sessionId, uint8_t callType, std::vector<uint8_t> &request);
    // The key server's data (0xBB06): the pending request it answers, or the oldest pending
    // one when it answers none, finished: *code 0xEE12 or 0xEE14 with out its payload. false
    // when nothing is pending.
    bool ServerData(const uint8_t *p, size_t n, uint16_t *code, std::vector<uint8_t> &out);
    void Save();

    std::mutex m_lock;
    std::string m_path;
    CmState m_state;
    std::string m_user;  // logged in on this handle, empty when none
    bool m_bLowPower = false;
    typedef std::array<uint8_t, kKeyBytes> Key;
    std::map<uint32_t, Key> m_sessionKeys;
    std::map<uint32_t, Key> m_offlinePrivate;  // the initiator's X25519 key until the accept
    // Requests waiting for the key server: their nonces (authentication; keys by session).
    bool m_bAuthPending = false;
    std::array<uint8_t, 16> m_authNonce{};
    std::map<uint32_t, std::array<uint8_t, 16>> m_keyNonces;
};

// A user id as the 20-byte field carries it: right-aligned after zero bytes, or its first 20.
void PutUserId(uint8_t *field, const std::string &id);
// The id in a 20-byte field: from the first non-zero byte to the next zero byte or the end.
std::string GetUserId(const uint8_t *field);

} // namespace cmsim

#endif
