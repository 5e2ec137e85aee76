// What the crypto device manager asks of its owner (the crypto-module service): write a command
// frame to the device, open and close it, and take the parsed answers. Slot order is the
// device protocol's; every call runs on the service's thread.
#ifndef QVF_PLUGIN_CRYPTOSVC_CM_ADAPTER_H_
#define QVF_PLUGIN_CRYPTOSVC_CM_ADAPTER_H_

#include "orx/base/orx_string.h"

class CCmAdapter {
public:
    virtual ~CCmAdapter() {}
    // Device output for the key server.
    virtual int SendData2Kdc(unsigned char *data, int length) = 0;
    // Device output for the peer of a call session.
    virtual int SendData2Peer(unsigned int sessionId, unsigned int code, unsigned char *data, int length) = 0;
    // 0 when opened.
    virtual int OpenDevice(unsigned char deviceType, COrxString path, int descriptor) = 0;
    virtual int CloseDevice(unsigned char deviceType) = 0;
    // A command finished with the device's result.
    virtual int OnDeviceNotify(unsigned short seq, unsigned int code, int result, unsigned int number,
                               COrxString text) = 0;
    // One block of device output (flags 1 encrypted, 2 decrypted, 0x1001/0x1002 failed).
    virtual int OnDeviceOutput(unsigned short seq, unsigned char *data, int length, unsigned int flags) = 0;
    // Writes one frame; 0 when written (and, for the local device, answered).
    virtual int WriteAndRead(int code, unsigned char *frame, unsigned int length, unsigned int limit) = 0;
};

#endif
