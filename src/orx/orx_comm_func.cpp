/*
 * Independent helpers that share no state of their own: a prime search, socket address queries,
 * directory creation, signed decimal text, timer cancelling, byte-order reversal, UDP port opening
 * and caseless comparison. The number and byte-order overloads are thin wrappers over the
 * templates here, so a change to one template reaches several value types at once. Timer
 * cancelling goes through the node's application manager and is refused once that is missing or
 * exiting.
 */
#include "orx/orx_comm_func.h"

#include "orx/orx_appmanager.h"
#include "orx/log/orx_log.h"
#include "orx/base/orx_socket.h"
#include "orx/base/orx_string.h"
#include "orx/protocol/orx_ip_addr.h"

#include <ace/ACE.h>
#include <ace/Flag_Manip.h>
#include <ace/INET_Addr.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/Sock_Connect.h>

#include <ace/OS_NS_errno.h>
#include <ace/OS_NS_sys_stat.h>
#include <ace/OS_NS_unistd.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace ORX {

// Counts up from n and returns the first candidate without a divisor: for n = 8 it rejects 8, 9 (3
// * 3) and 10, then returns 11. The 64-bit counter lets the loop end after 0xFFFFFFFF; a 32-bit
// one would wrap to 0 and return 2.
uint32_t OrxGetPrimeNumber(uint32_t n)
{
    // Trial division up to the square root gives the same answer as up to the half.
    for (uint64_t c = n; c <= 0xFFFFFFFFull; ++c) {
        // The general test below is wrong under 4: it would accept 1 and reject 2.
        if (c < 4) {
            if (c == 2 || c == 3)
                return static_cast<uint32_t>(c);
            continue;
        }
        bool prime = (c % 2) != 0;
        for (uint64_t d = 3; prime && d * d <= c; d += 2)
            prime = (c % d) != 0;
        if (prime)
            return static_cast<uint32_t>(c);
    }
    return 0;
}

// The kernel writes straight into the address object's own buffer, so the object must be of a
// derived class that has one, such as ACE_INET_Addr. Size and family are set only after the call
// succeeded.
static int OrxGetAddr(ACE_Addr &addr, ACE_HANDLE handle, bool remote)
{
    socklen_t len = static_cast<socklen_t>(addr.get_size());
    sockaddr *sa = static_cast<sockaddr *>(addr.get_addr());
    if (sa == nullptr || addr.get_size() <= 0) {
        errno = EINVAL;
        return -1;
    }
    int rc = remote ? ::getpeername(handle, sa, &len) : ::getsockname(handle, sa, &len);
    if (rc != 0)
        return -1;
    addr.set_size(static_cast<int>(len));
    addr.set_type(sa->sa_family);
    return 0;
}

int OrxGetRemoteAddr(ACE_Addr &addr, ACE_HANDLE handle) { return OrxGetAddr(addr, handle, true); }

int OrxGetLocalAddr(ACE_Addr &addr, ACE_HANDLE handle) { return OrxGetAddr(addr, handle, false); }

// For /x/y/f the first separator is at 0, so the prefixes tried are /x and then /x/y. Parents come
// before children because mkdir makes one level at a time.
int OrxRecurMkdir(const std::string &path)
{
    std::string p(path);
    for (char &c : p)
        if (c == '\\')
            c = '/';
    std::string::size_type pos = p.find('/');
    if (pos == std::string::npos)
        return 0;
    while ((pos = p.find('/', pos + 1)) != std::string::npos) {
        std::string prefix = p.substr(0, pos);
        ACE_stat st;
        if (ACE_OS::stat(prefix.c_str(), &st) != 0 && ACE_OS::mkdir(prefix.c_str()) != 0) {
            // Another thread or process may have made it meanwhile.
            if (errno != EEXIST)
                return -1;
        }
    }
    return 0;
}

// S is the signed type and U the unsigned type of the same width. The lowest value has no positive
// counterpart in S, so the negation is done in U: signed char -128 becomes 128, which gives "-128"
// and a return of 4.
template <typename S, typename U>
static int ItoaFree(char *buf, S v)
{
    if (v >= 0)
        return OrxUtoa_i(buf, static_cast<U>(v));
    buf[0] = '-';
    U mag = static_cast<U>(0u - static_cast<U>(v));
    return OrxUtoa_i(buf + 1, mag) + 1;
}

// The buffer needs width + 1 bytes, and width must hold all digits plus the sign, since nothing
// checks it. Cells between sign and digits keep what the caller put there: -42 in width 6 writes
// '-' at 0, the digits at 4 and 5 and the NUL at 6, leaving 1 to 3 alone.
template <typename S, typename U>
static void ItoaWidth(char *buf, S v, int width)
{
    U mag = v >= 0 ? static_cast<U>(v) : static_cast<U>(0u - static_cast<U>(v));
    buf[width] = '\0';
    OrxUtoaBackwards_i(buf + width, mag);
    if (v < 0)
        buf[0] = '-';
}

int OrxItoa(char *buf, signed char v) { return ItoaFree<signed char, uint8_t>(buf, v); }
int OrxItoa(char *buf, short v) { return ItoaFree<short, uint16_t>(buf, v); }
int OrxItoa(char *buf, int v) { return ItoaFree<int, uint32_t>(buf, v); }
int OrxItoa(char *buf, long long v) { return ItoaFree<long long, uint64_t>(buf, v); }
int OrxItoa(char *buf, long v) { return ItoaFree<long, uint64_t>(buf, v); }

void OrxItoa(char *buf, signed char v, int width) { ItoaWidth<signed char, uint8_t>(buf, v, width); }
void OrxItoa(char *buf, short v, int width) { ItoaWidth<short, uint16_t>(buf, v, width); }
void OrxItoa(char *buf, int v, int width) { ItoaWidth<int, uint32_t>(buf, v, width); }
void OrxItoa(char *buf, long long v, int width) { ItoaWidth<long long, uint64_t>(buf, v, width); }
void OrxItoa(char *buf, long v, int width) { ItoaWidth<long, uint64_t>(buf, v, width); }

// Judges one character, not the form of a number: a lone '-' or 'e' passes too.
bool IsNumberic(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

void OrxSafeCloseFile(ACE_HANDLE &handle)
{
    if (handle == ACE_INVALID_HANDLE)
        return;
    ACE_OS::close(handle);
    // A second call then does nothing; the old number may by now belong to a newly opened file.
    handle = ACE_INVALID_HANDLE;
}

// The exit test comes first, so during exit even an unset id gives -1 and a set id keeps its
// value.
int OrxCancelTimer(int &timerId)
{
    COrxAppManager *app = COrxAppManager::Instance();
    // While the node exits its reactor is being shut down.
    if (app == nullptr || app->IsAppExited())
        return -1;
    if (timerId == -1)
        return 0;
    app->GetReactor().cancel_timer(static_cast<long>(timerId), nullptr, 1);
    timerId = -1;
    return 0;
}

// The reactor's result is passed on as it is, unlike the overload above, which returns 0 whatever
// the reactor answers.
int OrxCancelTimer(ACE_Event_Handler *handler)
{
    COrxAppManager *app = COrxAppManager::Instance();
    if (app == nullptr || app->IsAppExited())
        return -1;
    return app->GetReactor().cancel_timer(handler, 1);
}

// Exchanges the halves and reverses each with htonl: 0x0102030405060708 becomes
// 0x0807060504030201. This relies on htonl reversing bytes, which it does only on a little-endian
// machine.
static uint64_t Swap64(uint64_t v)
{
    uint32_t hi = static_cast<uint32_t>(v >> 32);
    uint32_t lo = static_cast<uint32_t>(v);
    return (static_cast<uint64_t>(htonl(lo)) << 32) | htonl(hi);
}

// The copies through memcpy avoid reading a double through an integer pointer. A converted double
// is a byte pattern, not a number, and must not be computed with until it is converted back.
template <typename T>
static void Swap64InPlace(T &v)
{
    // long comes through here too, so a platform with a 32-bit long fails to build instead of
    // writing past the value.
    static_assert(sizeof(T) == 8, "64-bit value");
    uint64_t u;
    std::memcpy(&u, &v, 8);
    u = Swap64(u);
    std::memcpy(&v, &u, 8);
}

static void Swap32InPlace(float &v)
{
    static_assert(sizeof(float) == 4, "32-bit float");
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u = htonl(u);
    std::memcpy(&v, &u, 4);
}

// On this little-endian platform hton and ntoh are the same reversal.
void OrxHtonx(unsigned long &v) { Swap64InPlace(v); }
void OrxHtonx(unsigned long long &v) { Swap64InPlace(v); }
void OrxHtonx(long &v) { Swap64InPlace(v); }
void OrxHtonx(long long &v) { Swap64InPlace(v); }
void OrxHtonx(double &v) { Swap64InPlace(v); }
void OrxHtonx(float &v) { Swap32InPlace(v); }
void OrxNtohx(unsigned long &v) { Swap64InPlace(v); }
void OrxNtohx(unsigned long long &v) { Swap64InPlace(v); }
void OrxNtohx(long &v) { Swap64InPlace(v); }
void OrxNtohx(long long &v) { Swap64InPlace(v); }
void OrxNtohx(double &v) { Swap64InPlace(v); }
void OrxNtohx(float &v) { Swap32InPlace(v); }

// Carries errno across the close, so that closing does not replace the reason for the failure.
static ACE_HANDLE OpenPortFailed(ACE_HANDLE h)
{
    int e = errno;
    OrxCloseSocket(h);
    errno = e;
    return ACE_INVALID_HANDLE;
}

ACE_HANDLE OpenPort(const COrxString &addr, uint16_t port)
{
    const char *text = addr.c_str();
    ACE_HANDLE h = ACE_OS::socket(AF_INET, SOCK_DGRAM, 0);
    if (h == ACE_INVALID_HANDLE) {
        ORX_LOG_ERROR("Failed to create socket, last_error:%d, ipaddr:%s, port:%d.", errno, text,
                      static_cast<int>(port));
        return ACE_INVALID_HANDLE;
    }
    ACE_INET_Addr local;
    // Cleared so that the failure branch below can tell whether set() left a reason; if not,
    // EINVAL is reported.
    errno = 0;
    bool parsed = local.set(port, text, 1, AF_INET) == 0;
    // Address reuse would let another process take this port's datagrams; only a multicast
    // group is meant to be shared.
    if (parsed && IN_MULTICAST(local.get_ip_address())) {
        // This must precede the bind, because the kernel looks at the option when binding.
        int one = 1;
        if (ACE_OS::setsockopt(h, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one),
                               sizeof one) != 0) {
            if (errno == EOPNOTSUPP || errno == ENOPROTOOPT)
                errno = ENOTSUP;
            ORX_LOG_ERROR("Failed to setsockopt, last_error:%d, ipaddr:%s, port:%d.", errno, text,
                          static_cast<int>(port));
            return OpenPortFailed(h);
        }
    }
    if (!parsed) {
        if (errno == 0)
            errno = EINVAL;
        ORX_LOG_ERROR("Failed to bind, last_error:%d, ipaddr:%s, port:%d.", errno, text,
                      static_cast<int>(port));
        return OpenPortFailed(h);
    }
    // Only the wildcard address with port 0 takes this branch; a specific address with port 0 goes
    // to the plain bind, where the kernel assigns the port.
    if (local.is_any() && port == 0) {
        if (ACE::bind_port(h, INADDR_ANY, AF_INET) == -1) {
            ORX_LOG_ERROR("Failed to bind_port, last_error:%d, ipaddr:%s, port:%d.", errno, text,
                          static_cast<int>(port));
            return OpenPortFailed(h);
        }
    } else if (ACE_OS::bind(h, static_cast<sockaddr *>(local.get_addr()), local.get_size()) != 0) {
        ORX_LOG_ERROR("Failed to bind, last_error:%d, ipaddr:%s, port:%d.", errno, text,
                      static_cast<int>(port));
        return OpenPortFailed(h);
    }
    if (ACE::set_flags(h, ACE_NONBLOCK) == -1) {
        ORX_LOG_ERROR("Failed to set ACE_NONBLOCK, last_error:%d, ipaddr:%s, port:%d.", errno, text,
                      static_cast<int>(port));
        return OpenPortFailed(h);
    }
    return h;
}

// The lengths bound the comparison, so embedded NULs are compared like other bytes, and two zero
// lengths are equal without reading either pointer. The folding ignores the locale.
bool OrxNCaseIsStringEqual(const char *a, unsigned int alen, const char *b, unsigned int blen)
{
    if (alen != blen)
        return false;
    for (unsigned int i = 0; i < alen; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + ('a' - 'A'));
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + ('a' - 'A'));
        if (x != y)
            return false;
    }
    return true;
}

} // namespace ORX

unsigned int PROT_COMM::COrxIpAddr::hash() const
{
    COrxString joined(m_strAddr);
    char digits[8];
    int n = OrxUtoa_i(digits, m_nPort);
    joined.append(digits, static_cast<unsigned>(n));
    return static_cast<unsigned int>(ACE::hash_pjw(joined.c_str(), joined.length()));
}
