// The crypto device manager: builds every command frame in its send buffer and hands it to the
// service (CCmAdapter::WriteAndRead), and parses the device's response frames back into calls
// of the adapter. One manager per started device, owned by the service, used on its thread.
//
// Frames share a 12-byte header of 16-bit big-endian fields: magic 0x0651, length L (payload
// + 4 rounded up to 4), 0, sequence number, code, payload length P; a frame takes L + 8 bytes.
// Responses carry the device's result byte at offset 12. Every length read from a response is
// checked against the frame's own size before anything is read.
//
// The device password is kept only here (and in password-change transactions); it never goes
// into a log or trace line and is wiped when the manager goes.
#ifndef QVF_PLUGIN_CRYPTOSVC_CM_MANAGER_H_
#define QVF_PLUGIN_CRYPTOSVC_CM_MANAGER_H_

#include <cstdint>

#include "orx/base/orx_string.h"
#include "qvf/plugin/cryptosvc/cm_adapter.h"

class CCmTransaction;

enum {
    CM_FRAME_MAGIC = 0x0651,
    CM_HEADER_BYTES = 12,
    CM_BUFFER_BYTES = 16384,
    CM_USER_ID_BYTES = 20,
    CM_MAX_PASSWORD = 12,
    // The 16-byte answer of a command that carries only its result byte.
    CM_MIN_RESPONSE = 16,
    // A block command's bytes before the block: the header and the block's own fields.
    CM_BLOCK_FRONT = CM_HEADER_BYTES + 12
};

// Overwrites the text's bytes, then empties it (secrets leave no copy behind).
void WipeOrxString(COrxString &text);

class CCmManager {
public:
    explicit CCmManager(CCmAdapter *adapter);
    ~CCmManager();
    CCmManager(const CCmManager &) = delete;
    CCmManager &operator=(const CCmManager &) = delete;

    // Keeps the user and password, then opens the device: the adapter's OpenDevice result,
    // -2 without adapter.
    int Init(int deviceType, const COrxString &userId, const COrxString &password, const COrxString &path,
             int descriptor);
    // Builds the transaction's command and writes it: WriteAndRead's result; -2 for a code
    // outside the command table or a password over 12 bytes (nothing written then).
    int PerformTransaction(CCmTransaction *t);
    int SendServerData(const unsigned char *data, int length);
    int SendPeerData(int code, const unsigned char *data, int length);
    // lent: the caller lends the CM_BLOCK_FRONT bytes before data (written, and put back before
    // the call returns) and the up to 3 after the block (read as the command's padding), so
    // the command is built around the block where it lies instead of copying it into the send
    // buffer. Only for a write that is answered, or fails, before WriteAndRead returns.
    int EncryptBlock(uint16_t seq, uint32_t sessionId, int networkMode, int kind, const unsigned char *data,
                     int length, bool lent = false);
    int DecryptBlock(uint16_t seq, uint32_t sessionId, int networkMode, int kind, const unsigned char *data,
                     int length, bool lent = false);
    // The padding behind a block of length bytes in its command (CM_BLOCK_FRONT bytes go in
    // front of it).
    static unsigned int BlockPadding(unsigned int length) { return (4u - length % 4u) % 4u; }
    // Parses one response frame of frameLength bytes: 0; -12 for a bad
    // magic or a frame shorter than its header says; for 0xFF11/0xFF12 OnDeviceOutput's result.
    int ParseDeviceResponse(unsigned char *frame, unsigned int frameLength);

    int GetDeviceType() const { return m_nDeviceType; }
    const COrxString &GetUserId() const { return m_strUserId; }
    const COrxString &GetPassword() const { return m_strPassword; }
    unsigned char *GetSendBuffer() { return m_pSendBuffer; }
    unsigned char *GetRecvBuffer() { return m_pRecvBuffer; }
    uint16_t GetCurrentSeq() const { return m_nCurrentSeq; }
    void SetCurrentSeq(uint16_t seq) { m_nCurrentSeq = seq; }
    // The time block commands carry: a frame's blocks, issued in one go, share the time read
    // once for the frame; 0 reads the clock per block.
    uint32_t GetBlockTime() const { return m_nBlockTime; }
    void SetBlockTime(uint32_t secs) { m_nBlockTime = secs; }

private:
    // Writes the header for payload length P at frame; returns L + 8.
    static unsigned int PutHeader(unsigned char *frame, uint16_t seq, uint16_t code, unsigned int payload);
    int WriteFrame(uint16_t seq, int code, unsigned int payload, unsigned int limit);
    int Block(int code, uint16_t seq, uint32_t sessionId, int networkMode, int kind, const unsigned char *data,
              int length, unsigned int limit, bool lent);

    int m_nDeviceType = 0;
    COrxString m_strUserId;
    COrxString m_strPassword;
    unsigned char *m_pSendBuffer;  // Rc blocks, 4096-aligned
    unsigned char *m_pRecvBuffer;
    uint16_t m_nCurrentSeq = 0;
    uint32_t m_nBlockTime = 0;
    CCmAdapter *m_pAdapter;
};

#endif
