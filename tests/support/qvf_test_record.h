// Record file sets for tests: ffmpeg sends H.264 and PCMA over RTP to 127.0.0.1, and
// tests/support/record_file_writer.py catches the packets and writes them as the local
// recorder would (segments, index, or an unfinished last segment on request).
#ifndef TESTS_SUPPORT_QVF_TEST_RECORD_H_
#define TESTS_SUPPORT_QVF_TEST_RECORD_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/orx_test_media.h"
#include "support/orx_test_paths.h"

namespace orxtest {

struct CaughtRecordSet {
    int videoPackets = 0;
    int audioPackets = 0;
};

// Plays `seconds` of a 160x120 test picture at 25 frames/s (H.264, no B-frames, a key frame
// a second) and an 8 kHz tone (PCMA) into the writer, which writes the set at path with the
// writer arguments (e.g. "--segments 3 --unfinished"). False when a tool is missing or the
// catch failed.
inline bool CatchRecordSet(const std::string &path, const std::vector<std::string> &writerArgs,
                           int seconds, CaughtRecordSet &caught)
{
    if (!HaveProgram("ffmpeg"))
        return false;
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     orxtest::SupportDir() + "/record_file_writer.py", path};
    argv.insert(argv.end(), writerArgs.begin(), writerArgs.end());
    PipedChild writer(argv);
    if (!writer.Started())
        return false;
    int videoPort = 0, audioPort = 0;
    if (std::sscanf(writer.ReadLine().c_str(), "PORTS %d %d", &videoPort, &audioPort) != 2)
        return false;
    const std::string d = std::to_string(seconds);
    const std::string cmd =
        "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=160x120:rate=25:duration=" + d +
        " -f lavfi -i sine=frequency=440:sample_rate=8000:duration=" + d +
        " -map 0:v -c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p -payload_type 96 -f rtp rtp://127.0.0.1:" +
        std::to_string(videoPort) + " -map 1:a -c:a pcm_alaw -payload_type 8 -f rtp rtp://127.0.0.1:" +
        std::to_string(audioPort) + " >/dev/null 2>&1";
    const bool sent = RunCommand(cmd) == 0;
    // The end mark, sent on loopback after ffmpeg has finished.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(videoPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, "END", 3, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ::close(fd);
    return sent && std::sscanf(writer.ReadLine().c_str(), "PACKETS %d %d", &caught.videoPackets,
                               &caught.audioPackets) == 2;
}

} // namespace orxtest

#endif // TESTS_SUPPORT_QVF_TEST_RECORD_H_
