"""Which local process holds the other end of a loopback TCP connection.

The court serves 127.0.0.1 only, so every peer is a process of this machine. A client's HTTP
requests and its gateway link come from the same process: a token given on a gateway link (or to
an HTTP login) is held by that process, and a request that shows it from another process is a
copy. Linux only: the peer's socket is found by its port in /proc/net/tcp{,6}, its owner by the
socket's inode among the /proc/PID/fd links (readable for the court's own user's processes).
"""
import os

LOOPBACK_V4 = "0100007F"  # 127.0.0.1 as /proc/net/tcp writes it (host byte order, x86)
LOOPBACK_V6 = "0000000000000000FFFF00000100007F"  # ::ffff:127.0.0.1
ESTABLISHED = "01"


def socket_inode(peer):
    """The inode of the peer's own socket (local address = the peer's address as we see it)."""
    if not peer or len(peer) < 2:
        return None
    host, port = peer[0], peer[1]
    if host not in ("127.0.0.1", "::ffff:127.0.0.1"):
        return None
    for table, address in (("/proc/net/tcp", LOOPBACK_V4), ("/proc/net/tcp6", LOOPBACK_V6)):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            cols = row.split()
            if len(cols) < 10 or cols[3] != ESTABLISHED:
                continue
            ip, _, hex_port = cols[1].partition(":")
            if ip.upper() == address and int(hex_port, 16) == port and cols[9] != "0":
                return cols[9]
    return None


def holds(pid, inode):
    """Whether process pid has the socket of that inode open."""
    target = "socket:[%s]" % inode
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for fd in fds:
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == target:
                return True
        except OSError:
            continue
    return False


def peer_process(peer):
    """The id of the process at the other end of a loopback connection, or None."""
    inode = socket_inode(peer)
    if inode is None:
        return None
    own = os.getpid()
    for name in os.listdir("/proc"):
        if name.isdigit() and int(name) != own and holds(int(name), inode):
            return int(name)
    return None


def same_process(pid, peer):
    """Whether the peer of a connection is process pid (None never is)."""
    inode = socket_inode(peer)
    return pid is not None and inode is not None and holds(pid, inode)
