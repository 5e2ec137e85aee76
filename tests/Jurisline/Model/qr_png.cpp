/*
 * Paints one pixel per dark module into a two-colour image and enlarges it afterwards, so the
 * drawing loop never deals with the scale.
 */
#include "Jurisline/Model/qr_png.h"

#include <QImage>
#include <QString>

#include "Jurisline/Model/KVQrEncoder.h"

namespace qrtest {

bool WriteSymbolPng(const KVQrEncoder &qr, const std::string &path, int scale)
{
    const int side = qr.m_nSymbolSize + 4;
    QImage img(side, side, QImage::Format_Mono);
    img.setColor(0, qRgb(255, 255, 255));
    img.setColor(1, qRgb(0, 0, 0));
    img.fill(0);
    for (int x = 0; x < qr.m_nSymbolSize; ++x)
        for (int y = 0; y < qr.m_nSymbolSize; ++y)
            if (qr.m_byModules[x][y])
                img.setPixel(x + 2, y + 2, 1);
    // Fast transformation repeats pixels without blending, which keeps module edges sharp; version
    // 1 at scale 4 gives (21 + 4) * 4 = 100 pixels a side.
    const QImage big = img.scaled(side * scale, side * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return big.save(QString::fromStdString(path), "PNG");
}

} // namespace qrtest
