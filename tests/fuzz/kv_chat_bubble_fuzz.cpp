// A peer's chat line laid out in a bubble: arbitrary text (UTF-8, also broken) at arbitrary
// widths, sides, kinds and font sizes. Nothing crashes or runs long; the run scan only inserts
// line feeds (the text without them is the text given), at most one per character, and the
// bubble shows no more than its cap; a wrapped text label is as tall as the label's own measure.
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/UI/chat/KVChatBullble.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QApplication>
#include <QLabel>

#include <cstdint>
#include <cstdlib>

// The records link the client's log, which goes through the SDK: a sink that drops the line.
CKvPlayerSdk *CKvPlayerSdk::instance()
{
    alignas(CKvPlayerSdk) static unsigned char storage[sizeof(CKvPlayerSdk)];
    return reinterpret_cast<CKvPlayerSdk *>(storage);
}
void CKvPlayerSdk::QvfLog(LOG_TYPE, LOG_LEVEL, const char *, ...) {}
int currentPlaySession()
{
    return 1;
}
// The client's readers come with the pass-through manager, which nothing here starts.
long CKvPlayerSdk::SendNetworkMessage(long, long, const char *)
{
    return 0;
}
KVDispatchCenter *KVDispatchCenter::instance()
{
    return nullptr;
}
// The SDK's recording reader is not under test here (the panel test covers which paths reach it).
unsigned int kvChatVoiceDuration(const QByteArray &)
{
    return 0;
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\nleak:libQt5Gui.so\nleak:libQt5Widgets.so\nleak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kv_chat_bubble_fuzz";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    // Widths from below one character to wider than any screen.
    const int width = int((uint16_t(data[0]) << 8 | data[1]) % 2400) - 64;
    const int side = data[2] % 3; // 2 chooses no labels
    QFont font;
    font.setPixelSize(1 + data[3] % 48);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 4), int(size - 4));
    const QString text = QString::fromUtf8(bytes);

    QString shown = kvBreakLongRuns(text, QFontMetricsF(font), width - 14);
    const int added = shown.count(QLatin1Char('\n')) - text.count(QLatin1Char('\n'));
    if (added < 0 || added > text.size())
        std::abort();
    QString plain = text;
    if (shown.remove(QLatin1Char('\n')) != plain.remove(QLatin1Char('\n')))
        std::abort();

    KVChatContentInfo content;
    content.nType = (data[2] & 0x80) ? 9996 : 9999; // a voice line or a text line
    content.strContent = bytes;
    KVChatBullble bubble(content, side, width);
    bubble.setTextFont(font);
    bubble.setName(text.left(64));
    int maxWidth = width;
    int height = 0;
    bubble.setText(text, maxWidth, height);
    if (bubble.textLabel()) {
        const int cap = kKVChatBubbleMaxChars;
        if (bubble.textLabel()->text().size() > 2 * cap || height < 0)
            std::abort();
        // A wrapped label is as tall as it measures itself for its width.
        QLabel *label = bubble.textLabel();
        if (label->wordWrap() && label->height() != label->heightForWidth(label->width()))
            std::abort();
    }
    bubble.playVoiceAnimation();
    return 0;
}
