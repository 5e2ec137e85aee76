// The panel demo's handling of LAN peer messages (type, sequence, address and content from the
// network) against a recording panel, with the device box's entry reading: nothing crashes,
// every notice ends with "--" and a text without control characters of at most 200 characters,
// and every message sent back goes to the sender's address.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "qvf/lib/overlay/osd_filter.h"
#include "qvf/win32/view_panel_demo/demo_actions.h"
#include "../qvf/win32/view_panel_demo/recording_panel.h"

// The OSD font lookup is not on this path; the target stands in for the overlay library.
namespace QVF_OVERLAY {
std::string FindFontFile(const std::string &) { return std::string(); }
std::string EscapeFilterValue(const std::string &path) { return path; }
} // namespace QVF_OVERLAY

namespace {

void CheckNotice(const std::vector<std::string> &args)
{
    if (args.size() != 6 || args[4] != "--")
        std::abort();
    const std::string &text = args[5];
    size_t characters = 0;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            std::abort();
        if ((c & 0xC0) != 0x80)
            ++characters;
    }
    if (characters > demo::kMaxNoticeText)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 7 || size > 8192)
        return 0;
    static demo::CIniFile ini("/nonexistent-demo-fuzz");
    demotest::RecordingPanel panel;
    panel.captureStarted = data[0] & 1;
    const bool yes = data[0] & 2;
    demo::CDemoActions::Hooks hooks;
    hooks.notify = CheckNotice;
    hooks.askTalk = [yes](const std::string &) { return yes; };
    demo::CDemoActions actions(ini, hooks);
    actions.setPanel(&panel);

    const unsigned type = data[1] % 8;
    uint32_t sequence;
    std::memcpy(&sequence, data + 2, 4);
    const size_t cut = data[6] % 32;
    const std::string rest(reinterpret_cast<const char *>(data) + 7, size - 7);
    const std::string address = rest.substr(0, std::min(cut, rest.size()));
    const std::string content = rest.substr(std::min(cut, rest.size()));

    actions.OnPeerMessage(address, type, sequence, content, "me");
    actions.OnPeerMessage(address, (type + 1) % 8, sequence, content, "me");
    actions.OnDeviceNotAlive(content);
    actions.StopLanTalk(true);
    actions.StopLanView(true);
    for (const std::string &call : panel.Named("SendCommonUDPMsg"))
        if (call.compare(0, 17 + std::min(address.size(), demo::kMaxPeerContent), "SendCommonUDPMsg " + address.substr(0, demo::kMaxPeerContent)) != 0)
            std::abort();

    // The device box reading the same text as an entry.
    std::vector<std::string> box;
    int selection = data[6] % 3 - 1;
    demo::MergeLanEntry(box, selection, content, demo::LanEntryAddress(content));
    demo::MergeLanEntry(box, selection, rest, demo::LanEntryAddress(rest));
    demo::LanEntryCaptures(content);
    return 0;
}
