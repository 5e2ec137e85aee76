// The hosts of the SDK's flat C face that the flat tests run in a work root: a compiled host
// program, or flat_host.py run by a copy of python3 in the work root's bin folder (the SDK boots
// its node in the root of the running program), loading the library with ctypes.
#ifndef TESTS_QVF_SDK_KVPLAYER_SDK_FLAT_HOSTS_H_
#define TESTS_QVF_SDK_KVPLAYER_SDK_FLAT_HOSTS_H_

#include "support/orx_test_paths.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace flattest {

enum class Host { C, Python };

inline std::string HostName(const ::testing::TestParamInfo<Host> &info)
{
    return info.param == Host::C ? "C" : "PythonCtypes";
}

// Puts the interpreter and the script into root/bin.
inline void PlacePythonHost(const std::filesystem::path &root)
{
    std::filesystem::create_directories(root / "bin");
    std::filesystem::copy_file("/usr/bin/python3", root / "bin/python3");
    std::filesystem::copy_file(FLAT_HOST_SCRIPT_PATH, root / "bin/flat_host.py");
}

// The python host's command line in root: the script on the SDK library, then args.
inline std::vector<std::string> PythonHostCommand(const std::filesystem::path &root,
                                                  const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"/usr/bin/env", "PYTHONHOME=/usr", "PYTHONDONTWRITEBYTECODE=1",
                                     // The node library keeps its thread data in the static TLS
                                     // block, which a program loading it late must leave room for.
                                     "GLIBC_TUNABLES=glibc.rtld.optional_static_tls=65536", root / "bin/python3",
                                     root / "bin/flat_host.py", KVPLAYER_SDK_PATH};
#ifdef ORX_SANITIZER_RUNTIME
    // The SDK is built with a sanitizer whose runtime must come first; python3's own blocks at
    // its exit are not counted (the C host covers the same calls with leak detection).
    argv.insert(argv.begin() + 1, {"LD_PRELOAD=" ORX_SANITIZER_RUNTIME, "ASAN_OPTIONS=detect_leaks=0"});
#endif
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace flattest

#endif // TESTS_QVF_SDK_KVPLAYER_SDK_FLAT_HOSTS_H_
