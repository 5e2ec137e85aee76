// Pieces of the scripts of the scripted RTSP server (rtsp_script_peer.py): a JSON string
// literal and one answer object.
#ifndef TESTS_SUPPORT_ORX_TEST_RTSP_SCRIPT_H_
#define TESTS_SUPPORT_ORX_TEST_RTSP_SCRIPT_H_

#include <string>
#include <utility>
#include <vector>

namespace orxtest {

inline std::string Js(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

typedef std::vector<std::pair<std::string, std::string>> RtspHeaders;

// An answer with status, headers and body; extra is appended inside the object (",\"close\":true").
inline std::string RtspAnswer(int status, const RtspHeaders &headers = {}, const std::string &body = "",
                              const std::string &extra = "")
{
    std::string h = "[";
    for (const auto &kv : headers)
        h += (h.size() > 1 ? "," : "") + std::string("[") + Js(kv.first) + "," + Js(kv.second) + "]";
    h += "]";
    return "{\"status\":" + std::to_string(status) + ",\"reason\":" + Js(status == 200 ? "OK" : "Failed") +
           ",\"headers\":" + h + ",\"body\":" + Js(body) + extra + "}";
}

} // namespace orxtest

#endif
