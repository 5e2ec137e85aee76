// Hex text of binary bodies for the catalogue tests: "3F800000" both ways, and python3's struct
// module as an independent builder of the same bytes.
#ifndef TESTS_SUPPORT_QVF_TEST_HEX_H_
#define TESTS_SUPPORT_QVF_TEST_HEX_H_

#include "orx/msg/orx_msg.h"
#include "qvf/message/qvf_record.h"
#include "support/orx_test_workroot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace orxtest {

inline std::string ToHex(const void *data, std::size_t len)
{
    static const char digits[] = "0123456789ABCDEF";
    const unsigned char *p = static_cast<const unsigned char *>(data);
    std::string out;
    for (std::size_t i = 0; i < len; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

inline std::string FromHex(const std::string &hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The record's binary body as hex; the encoder must write exactly BinarySize bytes.
template <class T> std::string BodyHex(const T &rec)
{
    std::string buf(QVF_MSG::BinarySize(rec), '\0');
    char *end = QVF_MSG::EncodeBinary(rec, &buf[0]);
    EXPECT_EQ(static_cast<std::size_t>(end - buf.data()), buf.size());
    return ToHex(buf.data(), buf.size());
}

inline std::string MsgBodyHex(const COrxMsg *msg)
{
    return msg ? ToHex(msg->GetMessageBodyPtr(), msg->GetBodyLen()) : std::string("<none>");
}

// One body built by python3: an expression over struct.pack and s(bytes) (a counted string).
struct PyBody {
    const char *name;
    std::string hex;        // what our encoder wrote
    std::string expression; // python3's bytes for the same record
};

// python3 evaluates every expression; each must give the bytes of its row.
inline void ExpectPythonBuildsSame(const std::vector<PyBody> &rows)
{
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string script = dir / "bodies.py";
    {
        std::ofstream out(script);
        out << "import struct, sys\n"
               "def s(b): return struct.pack('>I', len(b)) + b\n"
               "bad = 0\n";
        for (const PyBody &r : rows)
            out << "if (" << r.expression << ").hex().upper() != '" << r.hex << "':\n"
                << "    print('" << r.name << " differs:', (" << r.expression << ").hex().upper()); bad += 1\n";
        out << "sys.exit(1 if bad else 0)\n";
    }
    const std::string cmd = "python3 " + script;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

} // namespace orxtest

#endif // TESTS_SUPPORT_QVF_TEST_HEX_H_
