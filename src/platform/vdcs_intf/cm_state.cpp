// The state file: one record a line, fields parted by one blank, bytes in hex.
//   cmdevice 1
//   key <64 hex digits>
//   wakeup <decimal>
//   bound <hex user id, or ->
//   destroyed <0 or 1>
//   netauth <0 or 1>   (optional: 1 answers network authentication itself)
//   user <hex id> <hex salt> <rounds> <hex hash> <hex initial hash> [<hex authentication key>]
// Every field is checked for its size; a file that does not parse is refused whole.
#include "platform/vdcs_intf/cm_device.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cmsim {
namespace {

const size_t kMaxStateFile = 1 << 20;
const size_t kMaxUsers = 1024;
// Small enough to fit an int, so the cast of rounds in HashPassword cannot turn negative.
const uint32_t kMaxRounds = 10000000;

std::string Hex(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}
// Empty is written as "-" because ParseState splits on blanks: an empty field would vanish and
// shift the fields after it one place left.
std::string Hex(const std::vector<uint8_t> &v) { return v.empty() ? "-" : Hex(v.data(), v.size()); }
std::string Hex(const std::string &s)
{
    return s.empty() ? "-" : Hex(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

// Gives -1 for anything but a hex digit. Upper case is taken too, though Hex writes lower case
// only.
int Nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "-" is empty; otherwise an even count of hex digits, at most maxBytes bytes.
bool Unhex(const std::string &text, size_t maxBytes, std::vector<uint8_t> &out)
{
    // On false, out may still hold the bytes read before the bad digit, so it counts only when the
    // result is true.
    out.clear();
    if (text == "-")
        return true;
    if (text.empty() || text.size() % 2 || text.size() / 2 > maxBytes)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = Nibble(text[i]), lo = Nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // The high digit comes first, as Hex writes it: "a5" gives hi 10 and lo 5, so 10 << 4 | 5
        // = 165.
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

bool UnhexText(const std::string &text, size_t maxBytes, std::string &out)
{
    // Decoding goes through a local vector, so out stays untouched when the text is refused.
    std::vector<uint8_t> v;
    if (!Unhex(text, maxBytes, v))
        return false;
    out.assign(v.begin(), v.end());
    return true;
}

bool Number(const std::string &text, uint32_t max, uint32_t &out)
{
    // Digits only, since strtoull itself would take a sign or leading blanks. Ten digits hold
    // 4294967295 and cannot overflow 64 bits; 9999999999 passes here and is refused by the max
    // check below.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (v > max)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

} // namespace

bool HashPassword(const std::string &password, const std::vector<uint8_t> &salt, uint32_t rounds,
                  std::vector<uint8_t> &out)
{
    out.assign(kHashBytes, 0);
    // The rounds are checked first, so a count of 0 or one above the limit never reaches the
    // derivation. The same password, salt and rounds give the same hash, which is why salt and
    // rounds are stored with each user.
    return rounds > 0 && rounds <= kMaxRounds &&
           PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), static_cast<int>(rounds), EVP_sha256(), kHashBytes,
                             out.data()) == 1;
}

bool SetPassword(CmUser &user, const std::string &password, bool enrol)
{
    if (password.empty() || password.size() > kMaxPassword)
        return false;
    // Enrolment draws the user's salt; later passwords keep it, and the enrolled hash is what
    // a reset restores.
    if (enrol || user.salt.empty()) {
        user.salt.assign(kSaltBytes, 0);
        user.rounds = kPbkdf2Rounds;
        if (!RandomBytes(user.salt.data(), user.salt.size()))
            return false;
    }
    std::vector<uint8_t> hash;
    if (!HashPassword(password, user.salt, user.rounds, hash))
        return false;
    // Set only after the hashing worked, so a failed change leaves the old hash in place.
    user.hash = hash;
    if (enrol)
        user.initialHash = hash;
    return true;
}

// Fills a local CmState and copies it out only at the end, so refused text leaves the caller's
// state as it was. Lines may come in any order; when a single-value line is repeated, the last one
// counts.
bool ParseState(const std::string &text, CmState &state)
{
    if (text.size() > kMaxStateFile)
        return false;
    CmState s;
    std::istringstream in(text);
    std::string line;
    bool header = false, key = false;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream f(line);
        std::string tag, a, b, c, d, e, g;
        // Fields that are missing stay empty strings. Unhex and Number both refuse an empty
        // string, so a line cut short fails in its own branch.
        f >> tag >> a >> b >> c >> d >> e >> g;
        uint32_t n = 0;
        std::vector<uint8_t> bytes;
        // Each branch tests the tag and its value together. A known tag with a bad value, such as
        // "destroyed 2", therefore matches no branch and ends in the last else, which refuses the
        // whole text.
        if (tag == "cmdevice" && a == "1") {
            header = true;
        } else if (tag == "key" && Unhex(a, kKeyBytes, bytes) && bytes.size() == kKeyBytes) {
            // Unhex only caps the size and takes "-" as empty, so the branch also asks for the
            // exact length; without that the key could be filled in part.
            std::copy(bytes.begin(), bytes.end(), s.key);
            key = true;
        } else if (tag == "wakeup" && Number(a, 0xFFFFFFFFu, n)) {
            s.wakeUp = n;
        } else if (tag == "bound" && UnhexText(a, kUserIdBytes, s.bound)) {
        } else if (tag == "destroyed" && (a == "0" || a == "1")) {
            s.destroyed = a == "1";
        } else if (tag == "netauth" && (a == "0" || a == "1")) {
            s.netAuth = a == "1";
        } else if (tag == "user" && s.users.size() < kMaxUsers) {
            CmUser u;
            // The rounds must be above 0, as HashPassword fails on 0. Find runs against the users
            // read so far, so a second line with the same id refuses the file and ids stay unique.
            if (!UnhexText(a, kUserIdBytes, u.id) || u.id.empty() || !Unhex(b, 64, u.salt) ||
                !Number(c, kMaxRounds, u.rounds) || u.rounds == 0 || !Unhex(d, kHashBytes, u.hash) ||
                !Unhex(e, kHashBytes, u.initialHash) || s.Find(u.id))
                return false;
            // The last field may be absent or "-", both meaning no authentication key. When there
            // is one it must have the full length.
            if (!g.empty() && (!Unhex(g, kKeyBytes, u.authKey) || (!u.authKey.empty() &&
                                                                   u.authKey.size() != kKeyBytes)))
                return false;
            s.users.push_back(u);
        } else {
            return false;
        }
    }
    // The other lines may be missing, but without the version line or the storage key the text is
    // no usable state.
    if (!header || !key)
        return false;
    state = s;
    return true;
}

std::string FormatState(const CmState &state)
{
    // Must stay in step with the tags and field order ParseState reads, as SaveState writes just
    // this text.
    std::string out = "cmdevice 1\nkey " + Hex(state.key, sizeof state.key) + "\nwakeup " +
                      std::to_string(state.wakeUp) + "\nbound " + Hex(state.bound) + "\ndestroyed " +
                      (state.destroyed ? "1" : "0") + "\n";
    if (state.netAuth)
        out += "netauth 1\n";
    // A user without an authentication key gets no last field at all, which ParseState reads as an
    // empty g.
    for (const CmUser &u : state.users)
        out += "user " + Hex(u.id) + " " + Hex(u.salt) + " " + std::to_string(u.rounds) + " " + Hex(u.hash) + " " +
               Hex(u.initialHash) + (u.authKey.empty() ? "" : " " + Hex(u.authKey)) + "\n";
    return out;
}

bool LoadState(const std::string &path, CmState &state)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string text;
    char buf[4096];
    // The last read comes up short and fails the stream, so gcount has to be asked as well: a file
    // of 5,000 bytes gives 4,096, then 904, then nothing.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<size_t>(in.gcount()));
        // Checked in the loop, so a huge file is given up at most one buffer past the limit
        // instead of being read whole.
        if (text.size() > kMaxStateFile)
            return false;
    }
    return ParseState(text, state);
}

// Writes the whole text to a second file, syncs it and renames it over the old one. A reader finds
// either the old state or the new one, and a failure at any of these steps leaves the old file
// standing.
bool SaveState(const std::string &path, const CmState &state)
{
    // Beside the target, because rename replaces a file in one step only within one file system.
    const std::string tmp = path + ".tmp";
    const std::string text = FormatState(state);
    // A new file is readable by its owner alone, since it holds the storage key and password
    // hashes. O_TRUNC drops what an earlier broken save left behind.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The sync comes before the rename, so that the real name does not come to stand for data that
    // has not reached the disk.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace cmsim
