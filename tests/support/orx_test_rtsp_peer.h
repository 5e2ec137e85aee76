// The scripted RTSP server of the client tests (tests/support/rtsp_script_peer.py) from C++:
// starts it with a script (JSON, see the script's head), and reads what it logged: the
// requests it received per connection, the interleaved frames and the closed connections.
// Reads never block; tests wait with WaitFor. Each peer logs to a file of its own.
#ifndef TESTS_SUPPORT_ORX_TEST_RTSP_PEER_H_
#define TESTS_SUPPORT_ORX_TEST_RTSP_PEER_H_

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/orx_test_media.h"
#include "support/orx_test_paths.h"

namespace orxtest {

class RtspScriptPeer {
public:
    struct Request {
        int conn;
        std::string text;  // start line, headers, empty line, body
        std::string Method() const { return text.substr(0, text.find(' ')); }
        std::string Header(const std::string &name) const { return HeaderValue("X\r\n" + text.substr(text.find("\r\n") + 2), name); }
    };

    explicit RtspScriptPeer(const std::string &scriptJson)
    {
        static std::atomic<int> counter{0};
        m_log = ::testing::TempDir() + "rtsp_peer_" + std::to_string(::getpid()) + "_" +
                std::to_string(counter++) + ".log";
        ::unlink(m_log.c_str());
        m_child.reset(new PipedChild(
            {"/usr/bin/python3", orxtest::SupportDir() + "/rtsp_script_peer.py", scriptJson, m_log}));
        if (!m_child->Started())
            return;
        std::string line = m_child->ReadLine();
        if (line.compare(0, 5, "PORT ") == 0)
            m_port = std::atoi(line.c_str() + 5);
    }
    ~RtspScriptPeer()
    {
        m_child.reset();
        ::unlink(m_log.c_str());
    }

    int Port() const { return m_port; }
    std::string Url(const std::string &path = "/rec") const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + path; }

    std::vector<Request> Requests() const
    {
        std::vector<Request> out;
        for (const std::string &line : Lines()) {
            if (line.compare(0, 4, "REQ ") != 0)
                continue;
            size_t sp = line.find(' ', 4);
            out.push_back(Request{std::atoi(line.c_str() + 4), JsonText(line.substr(sp + 1))});
        }
        return out;
    }
    // The methods received, all of them or those of one connection (conn > 0). Connections are
    // served apart: only the order within one is certain.
    std::vector<std::string> Methods(int conn = 0) const
    {
        std::vector<std::string> out;
        for (const Request &r : Requests())
            if (conn == 0 || r.conn == conn)
                out.push_back(r.Method());
        return out;
    }
    // Interleaved frames from the client: "channel hex" each.
    std::vector<std::string> Frames() const
    {
        std::vector<std::string> out;
        for (const std::string &line : Lines())
            if (line.compare(0, 6, "FRAME ") == 0)
                out.push_back(line.substr(line.find(' ', 6) + 1));
        return out;
    }
    int ClosedCount() const
    {
        int n = 0;
        for (const std::string &line : Lines())
            n += line.compare(0, 7, "CLOSED ") == 0;
        return n;
    }

private:
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadFileBytes(m_log));
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }
    // A JSON string literal of latin-1 text (as python's json.dumps writes it).
    static std::string JsonText(const std::string &lit)
    {
        std::string out;
        for (size_t i = 1; i + 1 < lit.size(); ++i) {
            char c = lit[i];
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = lit[++i];
            switch (e) {
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'u':
                out += static_cast<char>(std::strtol(lit.substr(i + 1, 4).c_str(), nullptr, 16));
                i += 4;
                break;
            default: out += e; break;
            }
        }
        return out;
    }

    std::unique_ptr<PipedChild> m_child;
    std::string m_log;
    int m_port = 0;
};

} // namespace orxtest

#endif // TESTS_SUPPORT_ORX_TEST_RTSP_PEER_H_
