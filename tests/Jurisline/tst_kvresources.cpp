// The compiled-in bundle and the files beside the program: ":/InitConfig.ini" reads back its
// version (CR LF kept); every picture of the bundle is a real picture of the size its table line
// gives (more than two colours, transparent where the icon is not), hover and press pictures
// differ from their base, the animations have real frames, the logo's ICO holds 16 to 256 px;
// every sound reads (ffprobe) as 48000 Hz stereo 16-bit PCM of its table length, silent at both
// ends so a loop does not click; no bundle file is one of the made-up placeholders of old.
// The bundle maker fails on a path without a source and names it. ":Image/..." reads as
// ":/Image/..."; the translation catalogue lands in bin/translations and loads.
#include "Jurisline/KVDefine.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/support/orx_test_paths.h"

#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtEndian>
#include <QtTest>

#include <cmath>

namespace {

// The tables are read from the source tree, not from the bundle, so the tests can hold what was
// compiled in against what was asked for.
QString resourcesDir()
{
    return QString::fromStdString(orxtest::InSource("src/Jurisline/resources"));
}

// One line of artwork.txt: path, source, size column (empty for a variant), and whether it is
// a background (opaque=1) that covers every pixel.
struct ArtLine {
    // The source is "kind:rest", such as "accent:Image/a.png". The size stays text because its
    // form depends on the file: "16" or "43x51" for a picture, a comma list such as "16,256" for
    // an ICO, a number with one trailing character for a sound.
    QString path, source, size;
    bool opaque = false;
};

// A table line's words: blanks part them, double quotes keep the blanks of a name, a word that
// begins with '#' begins a comment.
QStringList tableWords(const QString &text)
{
    QStringList words;
    int i = 0;
    while (i < text.size()) {
        if (text[i].isSpace()) {
            ++i;
            continue;
        }
        // Reached only between words, so a '#' inside a word, as in "a#b", is kept as part of it.
        if (text[i] == QLatin1Char('#'))
            break;
        QString word;
        // Quoted and bare pieces that touch join into one word: "a b".png with the quotes around a
        // b gives the single word a b.png.
        while (i < text.size() && !text[i].isSpace()) {
            if (text[i] == QLatin1Char('"')) {
                const int end = text.indexOf(QLatin1Char('"'), i + 1);
                // An unclosed quote drops the whole line, not just the last word; artwork() then
                // skips it for having fewer than two words.
                if (end < 0)
                    return {};
                word += text.mid(i + 1, end - i - 1);
                i = end + 1;
            } else {
                word += text[i++];
            }
        }
        words << word;
    }
    return words;
}

QList<ArtLine> artwork()
{
    // A table that cannot be opened gives an empty list, not an error. The tests that loop over it
    // therefore also check how many lines they handled.
    QFile table(resourcesDir() + QStringLiteral("/artwork.txt"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QList<ArtLine> lines;
    while (!table.atEnd()) {
        const QStringList words = tableWords(QString::fromUtf8(table.readLine()));
        if (words.size() < 2)
            continue;
        ArtLine line{words[0], words[1], QString()};
        // The third word is a size only if it holds no '='. A variant line "Image/a_hover.png
        // accent:Image/a.png" has none and keeps an empty size; in "... breeze:go-up 16 opaque=1"
        // the size is 16.
        if (words.size() > 2 && !words[2].contains(QLatin1Char('=')))
            line.size = words[2];
        line.opaque = words.contains(QStringLiteral("opaque=1"));
        lines << line;
    }
    return lines;
}

QStringList bundleNames()
{
    // Alias lines come back whole, as "ALIAS = PATH", so a caller that wants file names has to
    // sort out entries with '='. Here a '#' cuts the line wherever it stands, unlike in
    // tableWords().
    QFile list(resourcesDir() + QStringLiteral("/names.txt"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList names;
    while (!list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine()).section(QLatin1Char('#'), 0, 0).trimmed();
        if (!line.isEmpty())
            names << line;
    }
    return names;
}

// The second names of listed files ("ALIAS = PATH" lines of names.txt), by alias.
QHash<QString, QString> bundleAliases()
{
    QHash<QString, QString> aliases;
    // Splits at the first '='; a later one stays in the path. If an alias is listed twice, the
    // last line wins.
    for (const QString &line : bundleNames())
        if (line.contains(QLatin1Char('=')))
            aliases.insert(line.section(QLatin1Char('='), 0, 0).trimmed(), line.section(QLatin1Char('='), 1).trimmed());
    return aliases;
}

QSize sizeOf(const QString &text)
{
    // "43x51" gives 43 by 51, and "16" gives 16 by 16. An empty text gives 0 by 0, which no loaded
    // picture has, so a missing size shows up as a fault in pictureFault().
    const QStringList wh = text.split(QLatin1Char('x'));
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize(text.toInt(), text.toInt());
}

// What a picture must be: of its size, more than two colours, transparent somewhere (an icon)
// or nowhere (a background).
QString pictureFault(const QImage &image, const QSize &size, bool opaque = false)
{
    // Returns the first fault found, or an empty string for a good picture. It hands back text
    // instead of asserting because QVERIFY leaves only the function it stands in: here it would
    // not stop the calling test, which also adds the path to the message.
    if (image.isNull())
        return QStringLiteral("does not load");
    if (image.size() != size)
        return QStringLiteral("is %1x%2, not %3x%4")
            .arg(image.width()).arg(image.height()).arg(size.width()).arg(size.height());
    // Holds for backgrounds too: opaque=1 excuses a picture from having transparent pixels, not
    // from having an alpha channel.
    if (!image.hasAlphaChannel())
        return QStringLiteral("has no alpha channel");
    // One common format, so that palette pictures and premultiplied ones are counted by the same
    // kind of pixel value.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    bool transparent = false;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            // Alpha is part of the value, so full transparency counts as a colour. One flat colour
            // on a transparent ground makes two and is refused; smoothed edges bring the count
            // above that.
            colours.insert(argb.pixel(x, y));
            // Only alpha 0 counts as transparent; the half-covered pixels of a smoothed edge do
            // not.
            transparent = transparent || qAlpha(argb.pixel(x, y)) == 0;
        }
    if (colours.size() <= 2)
        return QStringLiteral("has %1 colours").arg(colours.size());
    if (!transparent && !opaque)
        return QStringLiteral("has no transparent pixel");
    if (transparent && opaque)
        return QStringLiteral("has a transparent pixel, but covers its area");
    return QString();
}

// Every image of an ICO (reached by number) or GIF (read one after the other).
QList<QImage> frames(const QString &path)
{
    QImageReader reader(path);
    QList<QImage> all;
    // The cap bounds the work if a file claims a huge number of images. A count of 0 gives an
    // empty list, which the callers' count checks reject.
    const int count = qMin(reader.imageCount(), 64);
    for (int i = 0; i < count; ++i) {
        // The reader starts at the first image, so only later ones need a jump. Its result is
        // ignored on purpose of the format: where jumping is not supported, read() simply goes on
        // to the next frame. A failed read adds a null image, which pictureFault() reports.
        if (i > 0)
            reader.jumpToImage(i);
        all << reader.read();
    }
    return all;
}

struct Wav {
    // Zero means "not found": a file without a usable "fmt " chunk keeps these values and fails
    // the caller's comparison with format 1.
    int format = 0, channels = 0, rate = 0, bits = 0;
    QByteArray data;
};

Wav readWav(const QByteArray &file)
{
    Wav wav;
    // The four bytes skipped between the two marks are the RIFF length. The header is thus 12
    // bytes long, which is where the chunk walk below starts.
    if (!file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return wav;
    for (int pos = 12; pos + 8 <= file.size();) {
        const QByteArray kind = file.mid(pos, 4);
        // A length of 2^31 or more turns negative in this cast, and the next check catches it.
        const int length = static_cast<int>(qFromLittleEndian<quint32>(file.constData() + pos + 4));
        // Compares with the bytes that are left instead of adding length to pos, so a huge length
        // cannot overflow the sum. A chunk cut short ends the walk, and what was read before it is
        // kept.
        if (length < 0 || length > file.size() - pos - 8)
            break;
        const char *body = file.constData() + pos + 8;
        // The fields sit at fixed little-endian offsets: format 0, channels 2, rate 4, bits 14.
        // The 16-byte minimum covers the last of them.
        if (kind == "fmt " && length >= 16) {
            wav.format = qFromLittleEndian<quint16>(body);
            wav.channels = qFromLittleEndian<quint16>(body + 2);
            wav.rate = static_cast<int>(qFromLittleEndian<quint32>(body + 4));
            wav.bits = qFromLittleEndian<quint16>(body + 14);
        } else if (kind == "data") {
            // Copies the samples, so the result stays valid after the file's bytes are gone, as
            // when the caller passes a temporary.
            wav.data = QByteArray(body, length);
        }
        // RIFF chunks start on even offsets, and the padding byte is not part of the length: a
        // chunk of 5 bytes moves pos by 8 + 5 + 1 = 14.
        pos += 8 + length + (length & 1);
    }
    return wav;
}

// The loudest sample of the first or last `frames` frames (16-bit stereo).
int peak(const QByteArray &pcm, int frames, bool atEnd)
{
    // Counts single samples, two to a frame and two bytes each. One frame is 2 samples; at the end
    // of 583680 bytes they are numbers 291838 and 291839. Asking for more frames than there are
    // takes them all.
    const int count = qMin(frames * 2, pcm.size() / 2);
    const int first = atEnd ? pcm.size() / 2 - count : 0;
    int loudest = 0;
    // Widened to int before abs, so -32768 gives 32768 instead of falling outside 16 bits. Empty
    // data gives 0.
    for (int i = first; i < first + count; ++i)
        loudest = qMax(loudest, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + 2 * i))));
    return loudest;
}

// Debian's python3, as the build's other helpers use it.
QString python()
{
    return QStringLiteral("/usr/bin/python3");
}

} // namespace

class TestKVResources : public QObject {
    Q_OBJECT
private slots:
    void initConfigReadsBackItsVersion()
    {
        QSettings init(QStringLiteral(":/InitConfig.ini"), QSettings::IniFormat);
        // The build's version and commit ("1.0.0 (ed3ebc1a)") and its date, written at configure.
        const QString version = init.value(QStringLiteral("System/VersionInfo")).toString();
        // The anchors make the whole value match, so extra text on either side fails, as does a
        // blank inside the parentheses.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+ \\(\\S+\\)$")).match(version).hasMatch(),
                 qPrintable(version));
        QVERIFY(QDate::fromString(init.value(QStringLiteral("System/DateTime")).toString(), Qt::ISODate).isValid());
        // Exactly the two keys read above; a new key in the file needs this count changed.
        QCOMPARE(init.allKeys().size(), 2);
        // Opened without the Text flag, which would turn CR LF into LF and hide the line ends this
        // check is about.
        QFile raw(QStringLiteral(":/InitConfig.ini"));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(raw.readAll().contains("[System]\r\n"));
        QCOMPARE(QString::fromLatin1(KV_APPLICATION_NAME), QStringLiteral("Jurisline"));
    }

    void everyListedFileIsInTheBundle()
    {
        const QStringList names = bundleNames();
        // Guards the loops below: with an unreadable names.txt they would run zero times and pass.
        QVERIFY(names.contains(QStringLiteral("Sound/calling.wav")));
        QSet<QString> described;
        for (const ArtLine &line : artwork())
            described.insert(line.path);
        const QHash<QString, QString> aliases = bundleAliases();
        for (auto alias = aliases.cbegin(); alias != aliases.cend(); ++alias) {
            // An alias must give the same bytes as the file it stands for, so both are opened by
            // their bundle paths and compared in full.
            QFile second(QStringLiteral(":/") + alias.key());
            QFile first(QStringLiteral(":/") + alias.value());
            QVERIFY2(second.open(QIODevice::ReadOnly) && first.open(QIODevice::ReadOnly), qPrintable(alias.key()));
            QVERIFY2(second.readAll() == first.readAll(), qPrintable(alias.key()));
        }
        for (const QString &name : names) {
            if (name.contains(QLatin1Char('=')))
                continue;
            QVERIFY2(QFile::exists(QStringLiteral(":/") + name), qPrintable(name));
            const QString suffix = QFileInfo(name).suffix().toLower();
            // Pictures, animations, icons and sounds need a table line; a file of another kind,
            // such as an .ini, only has to be present.
            if (suffix == QLatin1String("png") || suffix == QLatin1String("gif") || suffix == QLatin1String("ico") ||
                suffix == QLatin1String("wav"))
                QVERIFY2(described.contains(name), qPrintable(name + QStringLiteral(" has no line in artwork.txt")));
        }
    }

    // Every picture line: a real picture of its size; variants differ from their base.
    void picturesAreTheTablesPictures()
    {
        // The table's order matters: sizes is filled line by line, so a base has to stand before
        // its variants. Otherwise the look-up gives an invalid size and the variant fails.
        const QList<ArtLine> lines = artwork();
        QHash<QString, QSize> sizes;
        int pictures = 0, variants = 0, animations = 0;
        for (const ArtLine &line : lines) {
            const QString path = QStringLiteral(":/") + line.path;
            const QString suffix = QFileInfo(line.path).suffix().toLower();
            const QString kind = line.source.section(QLatin1Char(':'), 0, 0);
            if (suffix == QLatin1String("png")) {
                QSize size = sizeOf(line.size);
                const QString base = line.source.section(QLatin1Char(':'), 1);
                const bool variant = kind == QLatin1String("lighter") || kind == QLatin1String("accent");
                if (variant)
                    size = sizes.value(base);
                // Stored for variants as well, so a variant can itself serve as the base of
                // another.
                sizes.insert(line.path, size);
                const QImage image(path);
                const QString fault = pictureFault(image, size, line.opaque);
                QVERIFY2(fault.isEmpty(), qPrintable(line.path + QLatin1Char(' ') + fault));
                if (variant) {
                    const QImage normal(QStringLiteral(":/") + base);
                    // Both sides are brought to one format, so the inequality has to come from the
                    // pixels and not from the way the two files are stored.
                    QVERIFY2(image.convertToFormat(QImage::Format_ARGB32) != normal.convertToFormat(QImage::Format_ARGB32),
                             qPrintable(line.path + QStringLiteral(" equals ") + base));
                    ++variants;
                }
                ++pictures;
            } else if (suffix == QLatin1String("ico")) {
                const QList<QImage> images = frames(path);
                const QStringList sides = line.size.split(QLatin1Char(','));
                // The sizes are matched by position, so the table has to list them in the order in
                // which the ICO holds its images.
                QCOMPARE(images.size(), sides.size());
                for (int i = 0; i < images.size(); ++i) {
                    const QString fault = pictureFault(images[i], sizeOf(sides[i]));
                    QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("%1 #%2 %3").arg(line.path).arg(i).arg(fault)));
                }
                QVERIFY(sides.contains(QStringLiteral("16")) && sides.contains(QStringLiteral("256")));
                // The icon engine takes every image: a window's 16 px icon is the 16 px drawing.
                QCOMPARE(QIcon(path).availableSizes().size(), sides.size());
                ++pictures;
            } else if (suffix == QLatin1String("gif")) {
                const QList<QImage> all = frames(path);
                QVERIFY2(all.size() >= 3, qPrintable(line.path));
                // Collects each frame's raw pixels. The set must end up as large as the frame
                // list, so a single repeated frame fails. ARGB32 uses four bytes a pixel, so rows
                // have no padding that could differ by chance.
                QSet<QByteArray> distinct;
                for (const QImage &frame : all) {
                    const QString fault = pictureFault(frame, sizeOf(line.size));
                    QVERIFY2(fault.isEmpty(), qPrintable(line.path + QLatin1Char(' ') + fault));
                    const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
                    distinct.insert(QByteArray(reinterpret_cast<const char *>(argb.constBits()), int(argb.sizeInBytes())));
                }
                QCOMPARE(distinct.size(), all.size());
                ++animations;
            }
        }
        // Catches a table that did not open or lost many lines. Variants are counted among the
        // pictures too, and ICO files count as pictures.
        QVERIFY(pictures >= 60 && variants >= 20 && animations == 2);
        // The table's sizes are the forms' sizes (a few the forms fix).
        QCOMPARE(sizes.value(QStringLiteral("Image/info.png")), QSize(43, 51));
        QCOMPARE(sizes.value(QStringLiteral("Image2/close_2_hover.png")), QSize(16, 16));
        QCOMPARE(sizes.value(QStringLiteral("Image/meeting_quit.png")), QSize(33, 33));
        QCOMPARE(sizes.value(QStringLiteral("Image/yuyin_kong.png")), QSize(20, 20));
    }

    // Every sound: what ffprobe reads is 48000 Hz, two channels of 16-bit PCM, of the table's
    // length to the sample; both ends are silent, so the ring loops without a click.
    void soundsReadAsThePlayerExpects()
    {
        const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        // A machine without ffprobe fails this test; it is not skipped.
        QVERIFY(!ffprobe.isEmpty());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        int sounds = 0;
        for (const ArtLine &line : artwork()) {
            if (!line.path.endsWith(QLatin1String(".wav")))
                continue;
            QFile file(QStringLiteral(":/") + line.path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // Drops the unit character and turns seconds into frames: "3.04s" gives 3.04 * 48000 =
            // 145920. Rounding matters because 3.04 has no exact binary form, and cutting off the
            // fraction could lose a frame.
            const qint64 frames = std::llround(line.size.chopped(1).toDouble() * 48000);
            const Wav wav = readWav(bytes);
            QCOMPARE(wav.format, 1);
            // Four bytes a frame: two channels of two bytes.
            QCOMPARE(wav.data.size(), int(frames * 4));
            // 44 bytes is the plain header: 12 for RIFF, 8 + 16 for "fmt " and 8 for the head of
            // "data". Equality leaves no room for further chunks.
            QCOMPARE(bytes.size(), 44 + wav.data.size());
            // Looks at just the first and the last frame. 64 out of 32768 lets through a tiny
            // remainder of a fade.
            QVERIFY2(peak(wav.data, 1, false) <= 64 && peak(wav.data, 1, true) <= 64, qPrintable(line.path));
            // The whole sound this time: without it, a file of pure silence would pass the check
            // on the ends.
            QVERIFY2(peak(wav.data, int(frames), false) > 3000, qPrintable(line.path + QStringLiteral(" is quiet")));

            // ffprobe is a separate process and cannot open ":/" paths, so it gets a copy on disk.
            const QString copy = dir.filePath(QStringLiteral("s.wav"));
            // QFile::copy does not overwrite, and each round uses the same name, so the copy of
            // the round before has to go first.
            QFile::remove(copy);
            QVERIFY(QFile::copy(file.fileName(), copy));
            QProcess probe;
            probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                  QStringLiteral("stream=codec_name,sample_rate,channels,duration_ts"),
                                  QStringLiteral("-of"), QStringLiteral("json"), copy});
            QVERIFY(probe.waitForFinished(20000));
            QCOMPARE(probe.exitCode(), 0);
            const QJsonObject stream =
                QJsonDocument::fromJson(probe.readAllStandardOutput()).object()[QStringLiteral("streams")].toArray()[0].toObject();
            QCOMPARE(stream[QStringLiteral("codec_name")].toString(), QStringLiteral("pcm_s16le"));
            // ffprobe writes the sample rate as a JSON string but the channel count as a number,
            // hence the two ways of reading them.
            QCOMPARE(stream[QStringLiteral("sample_rate")].toString(), QStringLiteral("48000"));
            QCOMPARE(stream[QStringLiteral("channels")].toInt(), 2);
            // duration_ts counts in the stream's time base, which for WAV is one sample period, so
            // it equals the frame count without rounding.
            QCOMPARE(qint64(stream[QStringLiteral("duration_ts")].toDouble()), frames);
            ++sounds;
        }
        QCOMPARE(sounds, 7);
        // The ring test of the speaker checks counts on 3.04 s a ring.
        QFile ring(QStringLiteral(":/Sound/calling.wav"));
        QVERIFY(ring.open(QIODevice::ReadOnly));
        // 3.04 s * 48000 frames * 4 bytes = 583680.
        QCOMPARE(readWav(ring.readAll()).data.size(), 583680);
    }

    void noBundleFileIsAPlaceholder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess maker;
        maker.start(python(), {resourcesDir() + QStringLiteral("/make_resources.py"), QStringLiteral("--placeholders"),
                               resourcesDir() + QStringLiteral("/names.txt"), dir.path()});
        QVERIFY(maker.waitForFinished(30000));
        QCOMPARE(maker.exitCode(), 0);
        int compared = 0;
        for (const QString &name : bundleNames()) {
            QFile made(dir.filePath(name));
            // Entries for which the maker wrote nothing are passed over; the count at the end
            // keeps this from emptying the test.
            if (!made.open(QIODevice::ReadOnly))
                continue;
            QFile bundled(QStringLiteral(":/") + name);
            QVERIFY(bundled.open(QIODevice::ReadOnly));
            QVERIFY2(bundled.readAll() != made.readAll(), qPrintable(name));
            ++compared;
        }
        QVERIFY(compared >= 70);
    }

    // The maker against small fixtures: a path needs exactly one source, and the build stops
    // with the path named when it has none.
    void makerRefusesAnIncompleteBundle_data()
    {
        // The first two columns become the fixture's names.txt and artwork.txt. The third is a
        // part of the error text the maker has to print, so each row fails for its own reason and
        // not for some other.
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("message");
        QTest::newRow("no table line") << "Image/a.png\nImage/b.png\n"
                                       << "Image/a.png breeze:window-close 16\n"
                                       << "Image/b.png: listed in names.txt without a line in artwork.txt";
        QTest::newRow("unlisted line") << "Image/a.png\n"
                                       << "Image/a.png breeze:window-close 16\nImage/c.png breeze:go-up 16\n"
                                       << "(Image/c.png): not listed in names.txt";
        QTest::newRow("alias of nothing listed") << "Image/a.png\nImage/b.png = Image/c.png\n"
                                                 << "Image/a.png breeze:window-close 16\n"
                                                 << "Image/b.png: the alias of \"Image/c.png\", which names.txt does not list";
        QTest::newRow("alias over a path") << "Image/a.png\nImage/a.png = Image/a.png\n"
                                           << "Image/a.png breeze:window-close 16\n"
                                           << "Image/a.png: an alias that is also a path of the bundle";
        // The fixture writes x.ini beside the list for every row, so this table line gives the
        // path a second source.
        QTest::newRow("file and line") << "x.ini\n"
                                       << "x.ini breeze:go-up 16\n"
                                       << "x.ini: has a file beside the list and a table line";
        QTest::newRow("no such icon") << "Image/a.png\n"
                                      << "Image/a.png breeze:no-such-icon-anywhere 16\n"
                                      << "no \"no-such-icon-anywhere\" in breeze";
        // The fixture folder does hold an x.ini, yet a drawing has to come from svg/, so the step
        // out with "../" must be refused.
        QTest::newRow("svg outside svg/") << "Image/a.png\n"
                                          << "Image/a.png svg:../x.ini 16\n"
                                          << "no SVG \"../x.ini\" under svg/";
        QTest::newRow("rule changes nothing") << "Image/a.png\nImage/a_hover.png\n"
                                              << "Image/a.png breeze:window-close 16\nImage/a_hover.png accent:Image/a.png\n"
                                              << "the rule \"accent\" leaves Image/a.png as it is";
        QTest::newRow("sound without length") << "Sound/a.wav\n"
                                              << "Sound/a.wav sound:bell\n"
                                              << "a sound needs its length in seconds";
        QTest::newRow("huge picture") << "Image/a.png\n"
                                      << "Image/a.png breeze:go-up 100000\n"
                                      << "size out of range";
        // tableWords() would silently drop such a line, so the maker has to be the one that
        // reports it, with the line's number.
        QTest::newRow("quote not closed") << "Image/a b.png\n"
                                          << "\"Image/a b.png breeze:go-up 16\n"
                                          << "artwork.txt:1: a quote is not closed";
        QTest::newRow("opaque icon") << "Image/a.png\n"
                                     << "Image/a.png breeze:go-up 16 opaque=1\n"
                                     << "opaque=1, but the drawing does not cover every pixel";
    }

    void makerRefusesAnIncompleteBundle()
    {
        QFETCH(QString, names);
        QFETCH(QString, table);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The file object closes when the lambda returns, so the text is on disk before the maker
        // starts. Sizes are compared in UTF-8 bytes, which makes a partial write count as a
        // failure.
        const auto write = [&](const QString &name, const QString &text) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size();
        };
        QVERIFY(write(QStringLiteral("names.txt"), names) && write(QStringLiteral("artwork.txt"), table) &&
                write(QStringLiteral("x.ini"), QStringLiteral("[a]\n")));
        QProcess maker;
        // The arguments are the list, the table, the folder with the files beside the list, and
        // the output folder.
        maker.start(python(), {resourcesDir() + QStringLiteral("/make_resources.py"), dir.filePath(QStringLiteral("names.txt")),
                               dir.filePath(QStringLiteral("artwork.txt")), dir.path(), dir.filePath(QStringLiteral("out"))});
        QVERIFY(maker.waitForFinished(30000));
        const QString errors = QString::fromUtf8(maker.readAllStandardError());
        QVERIFY2(maker.exitCode() != 0, qPrintable(errors));
        // A non-zero exit alone could come from a broken script or a missing module; the expected
        // text ties it to the row's fault.
        QVERIFY2(errors.contains(message), qPrintable(errors));
        // A refused bundle must not leave a .qrc behind that a later build step could pick up.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out/jurisline.qrc"))));
    }

    void pathsWithoutTheSlashReachTheBundle()
    {
        // Tried through two readers, QIcon for a picture and QFile for a sound, since client code
        // may reach the bundle by either.
        QVERIFY(!QIcon(QStringLiteral(":Image/logo.ico")).pixmap(16, 16).isNull());
        QVERIFY(QFile::exists(QStringLiteral(":Sound/calling.wav")));
    }

    void catalogueLandsBesideTheProgram()
    {
        const QString bin = QString::fromStdString(orxtest::InBuild("bin"));
        const QString folder = bin + QStringLiteral("/translations");
        // Checked apart from load(), which also tries shorter names, such as one without "_CN",
        // and could succeed with another file.
        QVERIFY(QFile::exists(folder + QStringLiteral("/jurisLine_zh_CN.qm")));
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral("jurisLine_zh_CN"), folder));
        QVERIFY(QFile::exists(bin + QStringLiteral("/local/config/KVConfig.ini")));
        QVERIFY(QFile::exists(bin + QStringLiteral("/local/web/index.html")));
        // The start page shows the client's logo, the same drawing the bundle's ICO is made of.
        QVERIFY(QFile::exists(bin + QStringLiteral("/local/web/logo.svg")));
        QVERIFY(QFile::exists(bin + QStringLiteral("/local/web/jurisline.css")));
        // The main window's home icon, which the shipped settings name: the logo at 30 px.
        QSettings local(bin + QStringLiteral("/local/config/KVConfig.ini"), QSettings::IniFormat);
        // The value starts with a slash but is meant from the program's folder: the next line puts
        // bin in front of it to find the picture.
        QCOMPARE(local.value(QStringLiteral("Normal/HomeIconPath")).toString(), QStringLiteral("/local/image/icon.png"));
        const QString fault = pictureFault(QImage(bin + QStringLiteral("/local/image/icon.png")), QSize(30, 30));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

// Supplies main() with the application object that the icon pixmaps need. The .moc include below
// it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestKVResources)
#include "tst_kvresources.moc"
