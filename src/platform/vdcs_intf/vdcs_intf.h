// The crypto device's client library: three C calls that write one command frame to a device
// and read back one complete response frame. No hardware crypto device is driven here: behind
// the calls stands a software device of our own whose state lives in a file (the path given to
// cm_init): enrolled users with salted password hashes (PBKDF2-HMAC-SHA256), the bound user, the
// wake-up figure and the device's own storage key. Blocks are sealed with AES-256-GCM (12-byte
// nonce, ciphertext, 16-byte tag) with the block's session id as additional data.
//
// Frames: a 12-byte header of 16-bit big-endian fields (magic 0x0651, length L = payload + 4
// rounded up to 4, 0, sequence number, command or response code, payload length P), then the
// payload; a frame takes L + 8 bytes. Commands this device answers: login 0xCE02, wake-up
// 0xCE01, change password 0xCE03, enter low power 0xCE05, reset password 0xCE0F, bind, unbind
// and query the bound user 0xDD04/05/06, self destruct 0xBB05, release key 0xCE04, the offline
// talk 0xCC01/0xCC11/0xCC21/0xCC12 (X25519, the session key derived with HKDF-SHA256 on both
// devices), network authentication 0xEE00 and apply key 0xEE01 through the key server (their
// data goes out in 0xBB16 answers and the server's comes back with 0xBB06, see cm_kdc.h) or,
// when the state file says so, answered by the device itself (devices over one state file then
// derive the same key), encrypt and decrypt one block 0xFF01/0xFF02 (a session's own key
// once it has one, else the storage key). Any other command, or a frame that does not parse,
// is answered with -1.
//
// Threads: any thread may call; one handle serves one command at a time (a lock per device).
// cmsim_* are for tests and tools: the fault plan (faults the next answers or the next
// cm_init show) and enrolment of users in a state file.
#ifndef PLATFORM_VDCS_INTF_VDCS_INTF_H_
#define PLATFORM_VDCS_INTF_VDCS_INTF_H_

#ifdef __cplusplus
extern "C" {
#endif

#define VDCS_API __attribute__((visibility("default")))

// Opens the device whose state file is path (made with a fresh storage key when missing);
// descriptor and flags are not used by this device. A handle, or 0 on failure.
VDCS_API void *cm_init(const char *path, int descriptor, int flags);
// Writes one command frame and puts the device's answer, one complete response frame, at the
// start of answer. The number of answer bytes (never more than limit), or 0 or less on failure.
VDCS_API int cm_write_read(void *handle, const unsigned char *frame, unsigned int length, unsigned char *answer,
                           unsigned int limit);
// Closes the handle. 0, or -1 for a handle that is not open.
VDCS_API int cm_exit(void *handle);

// Faults of the next answers (each taken once, in the order planned).
enum {
    CMSIM_ANSWER_EMPTY = 1,       // cm_write_read returns 0
    CMSIM_ANSWER_FAIL = 2,        // cm_write_read returns -1
    CMSIM_ANSWER_BAD_MAGIC = 3,   // the answer starts 0x06 0x52
    CMSIM_ANSWER_ERROR_BYTE = 4,  // the answer's result byte is 0x20
    CMSIM_ANSWER_WRONG_SEQ = 5    // the answer echoes the sequence number plus 1
};
VDCS_API void cmsim_plan_answer(int fault);
// The next count cm_init calls fail (return 0).
VDCS_API void cmsim_fail_init(int count);
// Forgets every planned fault.
VDCS_API void cmsim_reset(void);
// Enrols a user (or replaces its password) in the state file at path, making the file when it
// is missing. User ids are 1 to 20 bytes, passwords 1 to 12. 0, or -1.
VDCS_API int cmsim_enrol_user(const char *path, const char *user, const char *password);
// Sets whether the device at path answers network authentication and apply key itself (0xEE12
// with its login's result, keys derived from its storage key) instead of asking the key server.
// 0, or -1.
VDCS_API int cmsim_answer_net_auth(const char *path, int on);
// Gives an enrolled user of the state file at path its authentication key with the key server
// (32 bytes; length 0 removes it). 0, or -1.
VDCS_API int cmsim_set_auth_key(const char *path, const char *user, const unsigned char *key, int length);

// The key-server stand-in, for test peers (the key server's host loads this library): a user
// table of authentication keys and the session keys handed out, one per process. The device
// asks it through the 0xBB16 data it hands out; each request's answer goes back to the device
// with the 0xBB06 command.
// Adds a user (id 1 to 20 bytes) with its 32-byte authentication key, or replaces the key.
// 0, or -1.
VDCS_API int cmkdc_add_user(const char *user, const unsigned char *key, int length);
// Forgets every user and session key.
VDCS_API void cmkdc_reset(void);
// Answers one request of length bytes into out (capacity bytes, 256 are always enough): the
// answer's length, or -1 for input that is not a request.
VDCS_API int cmkdc_process(const unsigned char *in, int length, unsigned char *out, int capacity);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_VDCS_INTF_VDCS_INTF_H_
