// People's words for the settings pop-ups' table values.
#include "desktop/PopUpLabels.h"

#include "encoding/engines/EncoderSettings.h"

#include <optional>

namespace desktop {

namespace {

// The title scaled down by a thousand, without trailing zeros ("11025" → "11.025"); nullopt
// when the title is not a plain positive number.
std::optional<QString> thousands(const QString& title)
{
    bool ok = false;
    const qint64 value = title.toLongLong(&ok);
    if (!ok || value <= 0 || title.startsWith(QLatin1Char('+')))
        return std::nullopt;
    QString text = QString::number(value / 1000);
    if (const qint64 rest = value % 1000; rest != 0) {
        QString fraction = QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        text += QLatin1Char('.') + fraction;
    }
    return text;
}

} // namespace

QString bitrateLabel(const QString& title)
{
    const std::optional<QString> kilo = thousands(title);
    return kilo ? *kilo + QStringLiteral(" kbps") : title;
}

QString qualityLabel(const QString& title)
{
    // LAME's own figures for its VBR settings, -V 0 to -V 9, on typical music.
    static constexpr int kTypicalKbps[] = {245, 225, 190, 175, 165, 130, 115, 100, 85, 65};
    for (const EncoderSettings::QualityName& quality : EncoderSettings::kQualities) {
        if (title == QLatin1String(quality.title) && quality.index() >= 0 && quality.index() < 10)
            return QStringLiteral("%1 (about %2 kbps)").arg(title).arg(kTypicalKbps[quality.index()]);
    }
    return bitrateLabel(title);
}

QString sampleRateLabel(const QString& title)
{
    const std::optional<QString> kilo = thousands(title);
    return kilo ? *kilo + QStringLiteral(" kHz") : title;
}

QString channelLabel(const QString& title)
{
    if (title == QLatin1String("1"))
        return QStringLiteral("Mono");
    if (title == QLatin1String("2"))
        return QStringLiteral("Stereo");
    return title;
}

} // namespace desktop
