// The encoding choices as values, and the fixed tables the settings pop-ups offer, in their order.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

struct EncoderSettings {
    static inline const QString kVBR = QStringLiteral("VBR");
    static inline const QString kCBR = QStringLiteral("CBR");
    static inline const QString kAuto = QStringLiteral("Auto");

    static inline const QStringList kModes{kCBR, kVBR};

    // A VBR quality is the number that follows "-aq": 0 is the best.
    enum class Quality { Highest = 0, High = 2, Middle = 4, Low = 7 };
    struct QualityName {
        const char* title;
        Quality quality;
        int index() const { return static_cast<int>(quality); }
    };
    static constexpr std::array<QualityName, 4> kQualities{
        {{"Highest", Quality::Highest}, {"High", Quality::High}, {"Middle", Quality::Middle}, {"Low", Quality::Low}}};
    static QStringList qualityNames()
    {
        QStringList names;
        for (const QualityName& quality : kQualities)
            names.append(QLatin1String(quality.title));
        return names;
    }
    static QString qualityTitle(Quality quality)
    {
        for (const QualityName& name : kQualities) {
            if (name.quality == quality)
                return QLatin1String(name.title);
        }
        return {};
    }
    // The quality a title names, exactly and case-sensitively; nullopt for any other text.
    static std::optional<Quality> qualityNamed(const QString& title)
    {
        for (const QualityName& name : kQualities) {
            if (title == QLatin1String(name.title))
                return name.quality;
        }
        return std::nullopt;
    }

    static inline const QStringList kBitrates{
        QStringLiteral("8000"),   QStringLiteral("16000"),  QStringLiteral("32000"),  QStringLiteral("48000"),
        QStringLiteral("64000"),  QStringLiteral("80000"),  QStringLiteral("96000"),  QStringLiteral("128000"),
        QStringLiteral("160000"), QStringLiteral("192000"), QStringLiteral("256000"), QStringLiteral("320000")};
    static inline const QStringList kChannels{kAuto, QStringLiteral("1"), QStringLiteral("2")};
    static inline const QStringList kSampleRates{kAuto,
                                                 QStringLiteral("8000"),
                                                 QStringLiteral("11025"),
                                                 QStringLiteral("16000"),
                                                 QStringLiteral("22050"),
                                                 QStringLiteral("24000"),
                                                 QStringLiteral("32000"),
                                                 QStringLiteral("44100"),
                                                 QStringLiteral("48000")};

    static constexpr Quality kDefaultQuality = Quality::Highest;
    static constexpr int kDefaultBitrate = 256000;
    // A channel count or sample rate of kAutoValue passes nothing to the encoder: the source's own.
    static constexpr int kAutoValue = 0;

    // The title a pop-up shows for a number: "Auto" for kAutoValue.
    static QString numberTitle(int value) { return value == kAutoValue ? kAuto : QString::number(value); }
    // The number a pop-up's title stands for: kAutoValue for "Auto", and for any text that is not
    // a whole number.
    static int numberOfTitle(const QString& title)
    {
        bool ok = false;
        const int value = title.toInt(&ok);
        return ok ? value : kAutoValue;
    }

    bool isVBR = true;
    Quality curQuality = kDefaultQuality;
    int curBitrate = kDefaultBitrate; // bits per second
    int curChannel = kAutoValue;
    int curSampleRate = kAutoValue; // Hz

    friend bool operator==(const EncoderSettings&, const EncoderSettings&) = default;
};
