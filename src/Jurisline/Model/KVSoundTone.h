// KVSoundTone: a short sound of the resource bundle played on demand (the chat's new-message
// sound). The product's tone is Qt Multimedia's QSoundEffect; a test installs a maker of its own
// to count plays without a sound server. GUI thread only.
#ifndef JURISLINE_MODEL_KVSOUNDTONE_H_
#define JURISLINE_MODEL_KVSOUNDTONE_H_

#include <QString>

#include <functional>
#include <memory>

class KVSoundTone {
public:
    virtual ~KVSoundTone() = default;
    // Plays the sound once from its start (a play under way starts again).
    virtual void start() = 0;
    virtual void stop() = 0;
};

// Makes the tone of a bundle sound (":/Sound/chat_message.wav"); the caller owns it.
using KVSoundToneMaker = std::function<std::unique_ptr<KVSoundTone>(const QString &sound)>;
// An empty maker puts QSoundEffect's back. Tones made before keep their maker's kind.
void kvSetSoundToneMaker(KVSoundToneMaker maker);
std::unique_ptr<KVSoundTone> kvMakeSoundTone(const QString &sound);

#endif // JURISLINE_MODEL_KVSOUNDTONE_H_
