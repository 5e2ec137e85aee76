/*
 * Makes rings through one process-wide, replaceable maker: kvMakeRingTone asks the installed maker
 * on each call and builds the looping QSoundEffect ring when none is set.
 */
#include "Jurisline/UI/calls/KVRingTone.h"

#include <QSoundEffect>
#include <QUrl>

namespace {

class SoundEffectRing : public KVRingTone {
public:
    explicit SoundEffectRing(const QString &sound)
    {
        // A bundle path ":/x" is the URL "qrc:/x" to QSoundEffect.
        m_effect.setSource(sound.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + sound)
                                                               : QUrl::fromLocalFile(sound));
        m_effect.setLoopCount(QSoundEffect::Infinite);
    }
    void start() override { m_effect.play(); }
    void stop() override { m_effect.stop(); }

private:
    QSoundEffect m_effect;
};

// The static lives inside the function, so it exists by its first use, even from another file's
// static initialiser.
KVRingToneMaker &maker()
{
    static KVRingToneMaker current;
    return current;
}

} // namespace

void kvSetRingToneMaker(KVRingToneMaker make) { maker() = std::move(make); }

std::unique_ptr<KVRingTone> kvMakeRingTone(const QString &sound)
{
    if (maker())
        return maker()(sound);
    return std::make_unique<SoundEffectRing>(sound);
}
