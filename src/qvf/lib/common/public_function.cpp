/*
 * Sleeping, volume scaling and adapter listing, each independent and without shared state. The
 * adapter listing walks the system's address list and groups its entries by adapter name.
 */
#include "qvf/lib/common/public_function.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <time.h>

#include <cerrno>
#include <cstring>

void CPublicFunction::Sleep(unsigned int ms)
{
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // When a signal interrupts the call, nanosleep stores the time left in ts, so the loop sleeps
    // only the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void CPublicFunction::ModifyAudioDataVolume(const uint8_t *in, int bytes, uint8_t *out, int volume)
{
    if (!in || !out || bytes <= 0)
        return;
    int samples = bytes / 2;
    for (int i = 0; i < samples; ++i) {
        int16_t s;
        // memcpy because the byte buffers need not be aligned for 16-bit access.
        memcpy(&s, in + 2 * i, 2);
        // Volume 256 leaves samples as they are; at 512 a sample of 20000 becomes 40000 and is cut
        // to 32767.
        int64_t v = int64_t(s) * volume / 256;
        if (v > 32767)
            v = 32767;
        else if (v < -32768)
            v = -32768;
        int16_t r = static_cast<int16_t>(v);
        memcpy(out + 2 * i, &r, 2);
    }
    if (bytes & 1)
        out[bytes - 1] = in[bytes - 1];
}

bool CPublicFunction::GetLocalIP(std::vector<WinIPInfo> &adapters)
{
    adapters.clear();
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
        // An entry may have no address, and other families would not fit the sockaddr_in cast
        // below.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !ifa->ifa_name)
            continue;
        WinIPAddr addr;
        addr.bUsable = (ifa->ifa_flags & IFF_UP) && (ifa->ifa_flags & IFF_RUNNING) && !(ifa->ifa_flags & IFF_LOOPBACK);
        char text[INET_ADDRSTRLEN];
        in_addr ip = reinterpret_cast<sockaddr_in *>(ifa->ifa_addr)->sin_addr;
        inet_ntop(AF_INET, &ip, text, sizeof(text));
        addr.strIP = text;
        in_addr bcast = ip;
        if ((ifa->ifa_flags & IFF_BROADCAST) && ifa->ifa_broadaddr && ifa->ifa_broadaddr->sa_family == AF_INET) {
            bcast = reinterpret_cast<sockaddr_in *>(ifa->ifa_broadaddr)->sin_addr;
        } else if (ifa->ifa_netmask) {
            in_addr mask = reinterpret_cast<sockaddr_in *>(ifa->ifa_netmask)->sin_addr;
            // Without a reported broadcast address, it sets all host bits: host byte 5 under mask
            // byte 0 becomes 255.
            bcast.s_addr = ip.s_addr | ~mask.s_addr;
        }
        inet_ntop(AF_INET, &bcast, text, sizeof(text));
        addr.strBroadcast = text;
        WinIPInfo *adapter = nullptr;
        // The system lists one entry per address, so an adapter with several addresses turns up
        // repeatedly.
        for (WinIPInfo &a : adapters)
            if (a.strName == ifa->ifa_name)
                adapter = &a;
        if (!adapter) {
            adapters.push_back(WinIPInfo());
            adapter = &adapters.back();
            adapter->strName = ifa->ifa_name;
        }
        // The pointer is used before the next push_back, which could move the elements.
        adapter->lstAddr.push_back(addr);
    }
    freeifaddrs(list);
    return true;
}
