// The encoding choices and the fixed tables the settings pop-ups offer, in their order.
#pragma once

#include <QString>
#include <QStringList>

#include <array>

struct EncoderSettings {
    static inline const QString kVBR = QStringLiteral("VBR");
    static inline const QString kCBR = QStringLiteral("CBR");
    static inline const QString kAuto = QStringLiteral("Auto");

    static inline const QStringList kModes{kCBR, kVBR};

    struct Quality {
        const char* title;
        int index; // follows "-aq": 0 is the best
    };
    static constexpr std::array<Quality, 4> kQualities{{{"Highest", 0}, {"High", 2}, {"Middle", 4}, {"Low", 7}}};
    static QStringList qualityNames()
    {
        QStringList names;
        for (const Quality& quality : kQualities)
            names.append(QLatin1String(quality.title));
        return names;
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

    static inline const QString kDefaultQuality = QStringLiteral("Highest");
    static inline const QString kDefaultBitrate = QStringLiteral("256000");

    bool isVBR = true;
    QString curQuality = kDefaultQuality;
    QString curBitrate = kDefaultBitrate;
    QString curChannel = kAuto;
    QString curSampleRate = kAuto;
};
