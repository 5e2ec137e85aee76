// Helpers shared by the codec tests: running python3 over test data.
#ifndef TESTS_ORX_CODEC_CODEC_TEST_UTIL_H_
#define TESTS_ORX_CODEC_CODEC_TEST_UTIL_H_

#include "support/orx_test_paths.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace codec_test {

// The process id keeps test programs that run side by side apart. Within one process, the same
// stem gives the same path.
inline std::string TempPath(const char *stem)
{
    return std::string(ORX_TEST_BINARY_DIR) + "/" + stem + "." + std::to_string(getpid());
}

// Runs python3 with the script and argument; stdout goes into out. Returns the exit status.
inline int RunPython(const std::string &script, const std::string &arg, std::string &out)
{
    std::string scriptPath = TempPath("codec_script.py");
    {
        // The inner block closes the stream, so the script is complete on disk before python3
        // opens it.
        std::ofstream f(scriptPath, std::ios::binary);
        f << script;
    }
    // arg stands between single quotes and so must not contain one. The variable makes the
    // script's output UTF-8 whatever the locale.
    std::string cmd = "PYTHONIOENCODING=utf-8 python3 '" + scriptPath + "' '" + arg + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    out.clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    std::remove(scriptPath.c_str());
    // A missing python3 shows up as the shell's 127; -1 means that the command could not be
    // started or was ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::vector<std::string> SplitLines(const std::string &s)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\n\nb\n" gives "a", "" and "b": empty lines are kept, but the final newline adds none.
    while (start < s.size()) {
        size_t nl = s.find('\n', start);
        if (nl == std::string::npos)
            nl = s.size();
        lines.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

inline std::string ToHex(const std::string &bytes)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    // unsigned char keeps bytes from 0x80 up from becoming negative indexes; 0xe4 gives "e4".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string FromHex(const std::string &hex)
{
    std::string out;
    // An odd last digit is ignored, so "e4b" gives one byte. std::stoi throws on a pair that does
    // not start with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

} // namespace codec_test

#endif
