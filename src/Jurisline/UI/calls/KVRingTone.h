// KVRingTone: a sound that rings in a loop until stopped (the invitation notice's ring). The
// product's ring is Qt Multimedia's QSoundEffect on a sound of the resource bundle; a test
// installs a maker of its own to see start and stop without a sound server. GUI thread only.
#ifndef JURISLINE_UI_CALLS_KVRINGTONE_H_
#define JURISLINE_UI_CALLS_KVRINGTONE_H_

#include <QString>

#include <functional>
#include <memory>

class KVRingTone {
public:
    virtual ~KVRingTone() = default;
    // Rings from the start, looping until stop.
    virtual void start() = 0;
    virtual void stop() = 0;
};

// Makes the ring of a bundle sound (":/Sound/calling.wav"); the caller owns it.
using KVRingToneMaker = std::function<std::unique_ptr<KVRingTone>(const QString &sound)>;
// An empty maker puts QSoundEffect's back.
void kvSetRingToneMaker(KVRingToneMaker maker);
std::unique_ptr<KVRingTone> kvMakeRingTone(const QString &sound);

#endif // JURISLINE_UI_CALLS_KVRINGTONE_H_
