/*
 * Makes playable tones, through an installed maker if there is one and otherwise with
 * QSoundEffect. The maker is looked up at each call, so a change affects only tones made
 * afterwards.
 */
#include "Jurisline/Model/KVSoundTone.h"

#include <QSoundEffect>
#include <QUrl>

namespace {

class KVEffectTone : public KVSoundTone {
public:
    explicit KVEffectTone(const QString &sound)
    {
        // ":/x" names the resource that QUrl spells "qrc:/x".
        m_effect.setSource(sound.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + sound)
                                                              : QUrl::fromLocalFile(sound));
    }
    void start() override
    {
        m_effect.stop();
        m_effect.play();
    }
    void stop() override { m_effect.stop(); }

private:
    QSoundEffect m_effect;
};

KVSoundToneMaker &makerSlot()
{
    // Built on first use, so a maker can be set even during static initialisation.
    static KVSoundToneMaker maker;
    return maker;
}

} // namespace

void kvSetSoundToneMaker(KVSoundToneMaker maker) { makerSlot() = std::move(maker); }

std::unique_ptr<KVSoundTone> kvMakeSoundTone(const QString &sound)
{
    const KVSoundToneMaker &maker = makerSlot();
    if (maker)
        return maker(sound);
    return std::unique_ptr<KVSoundTone>(new KVEffectTone(sound));
}
