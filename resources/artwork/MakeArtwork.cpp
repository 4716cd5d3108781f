// Draws the bundle's pictures and its signal sound, so that they are made from
// source at every build rather than kept as opaque files.
//
//   kestovan_artwork <folder>   writes ProductLogo.png, splash.png and SoundBidip.wav
//
// The logo is drawn at twice the size at which the main window shows it (the
// window halves it), the splash picture at four times the about box's area.
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

const QColor Ink(0x1b, 0x2b, 0x44);
const QColor Slate(0x5b, 0x6b, 0x82);
const QColor DeepBlue(0x1f, 0x4e, 0x8c);
const QColor LightBlue(0x3a, 0x8d, 0xde);
const QColor Amber(0xf2, 0xa3, 0x3a);

QFont interFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The product mark: a rounded square in a blue gradient with a white "K" made
// of three bars, and an amber point where the bars meet.
void drawMark(QPainter& p, const QRectF& box)
{
    const qreal s = box.width();
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, LightBlue);
    fill.setColorAt(1, DeepBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, s * 0.22, s * 0.22);

    const qreal bar = s * 0.15;
    const QPointF stemTop(box.left() + s * 0.30, box.top() + s * 0.22);
    const QPointF joint(box.left() + s * 0.42, box.top() + s * 0.52);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(stemTop.x(), stemTop.y(), bar, s * 0.56), bar / 2, bar / 2);

    QPen arm(Qt::white, bar, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arm);
    p.drawLine(joint, QPointF(box.left() + s * 0.72, box.top() + s * 0.28));
    p.drawLine(joint, QPointF(box.left() + s * 0.72, box.top() + s * 0.74));

    p.setPen(Qt::NoPen);
    p.setBrush(Amber);
    p.drawEllipse(QPointF(box.left() + s * 0.745, box.top() + s * 0.255), bar * 0.62, bar * 0.62);
}

// "Kestovan" in bold ink and "Server" in a lighter slate, on one base line.
// Returns the width taken.
qreal drawWordmark(QPainter& p, QPointF baseline, qreal size)
{
    const QFont bold = interFont(size, QFont::Bold);
    const QFont light = interFont(size, QFont::Light);
    const QString first = QStringLiteral("Kestovan");
    const QString second = QStringLiteral("Server");
    p.setFont(bold);
    p.setPen(Ink);
    p.drawText(baseline, first);
    const qreal gap = size * 0.28;
    const qreal firstWidth = QFontMetricsF(bold).horizontalAdvance(first);
    p.setFont(light);
    p.setPen(Slate);
    p.drawText(QPointF(baseline.x() + firstWidth + gap, baseline.y()), second);
    return firstWidth + gap + QFontMetricsF(light).horizontalAdvance(second);
}

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

bool makeLogo(const QString& path)
{
    constexpr int Width = 360;
    constexpr int Height = 60;
    QImage image = canvas(Width, Height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const qreal markSize = 50;
    const qreal textSize = 34;
    const QFontMetricsF metrics(interFont(textSize, QFont::Bold));
    // Centre mark and words together, so the picture looks balanced when the
    // window centres it.
    QImage probe = canvas(1, 1);
    QPainter measure(&probe);
    const qreal wordWidth = drawWordmark(measure, {0, 0}, textSize);
    measure.end();
    const qreal spacing = 14;
    const qreal total = markSize + spacing + wordWidth;
    const qreal left = (Width - total) / 2;
    drawMark(p, QRectF(left, (Height - markSize) / 2, markSize, markSize));
    const qreal baseline = Height / 2.0 + (metrics.capHeight() / 2);
    drawWordmark(p, {left + markSize + spacing, baseline}, textSize);
    p.end();
    return image.save(path, "PNG");
}

bool makeSplash(const QString& path)
{
    constexpr int Width = 840;
    constexpr int Height = 168;
    QImage image = canvas(Width, Height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The about box shows this at a quarter of its size, so it carries only
    // what stays legible there: the mark and the words.
    const qreal markSize = 120;
    const qreal textSize = 74;
    const QFontMetricsF metrics(interFont(textSize, QFont::Bold));
    QImage probe = canvas(1, 1);
    QPainter measure(&probe);
    const qreal wordWidth = drawWordmark(measure, {0, 0}, textSize);
    measure.end();
    const qreal spacing = 30;
    const qreal left = (Width - (markSize + spacing + wordWidth)) / 2;
    drawMark(p, QRectF(left, (Height - markSize) / 2, markSize, markSize));
    const qreal baseline = Height / 2.0 + metrics.capHeight() / 2;
    drawWordmark(p, {left + markSize + spacing, baseline}, textSize);
    p.end();
    return image.save(path, "PNG");
}

// Two short rising tones ("bi-dip"), 16-bit mono PCM.
bool makeSound(const QString& path)
{
    constexpr int Rate = 22050;
    struct Tone
    {
        double hertz;
        double seconds;
    };
    const Tone tones[] = {{1318.5, 0.075}, {0, 0.045}, {1760.0, 0.110}};
    QByteArray samples;
    for (const Tone& tone : tones) {
        const int count = static_cast<int>(tone.seconds * Rate);
        for (int i = 0; i < count; ++i) {
            double value = 0;
            if (tone.hertz > 0) {
                // Short fades at both ends keep the tones from clicking.
                const double fade =
                    std::min({1.0, i / (0.008 * Rate), (count - i) / (0.02 * Rate)});
                value = 0.45 * fade * std::sin(2 * std::numbers::pi * tone.hertz * i / Rate);
            }
            const auto sample = static_cast<qint16>(std::lround(value * 32767));
            char bytes[2];
            qToLittleEndian(sample, bytes);
            samples.append(bytes, 2);
        }
    }
    QByteArray wav;
    auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    u32(static_cast<quint32>(36 + samples.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(Rate);
    u32(Rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(static_cast<quint32>(samples.size()));
    wav.append(samples);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestovan_artwork <folder>\n");
        return 2;
    }
    // Drawing needs fonts but no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool ok = makeLogo(folder + QStringLiteral("/ProductLogo.png")) &&
                    makeSplash(folder + QStringLiteral("/splash.png")) &&
                    makeSound(folder + QStringLiteral("/SoundBidip.wav"));
    if (!ok)
        std::fprintf(stderr, "kestovan_artwork: could not write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
