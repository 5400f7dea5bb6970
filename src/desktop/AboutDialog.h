// Help ▸ About Larkwave: its version and licence, and the ffmpeg and mediainfo it runs.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLabel;

namespace desktop {

// The version a tool reports, in a line for people: "ffmpeg version 5.1.6-0+deb12u1" from
// `ffmpeg -version`, "MediaInfoLib v23.04" from `mediainfo --Version`; empty when output holds
// none.
QString toolVersion(const QByteArray& output);

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // The tools are asked for their versions in the background; their lines fill in as they answer.
    AboutDialog(const QString& ffmpegPath, const QString& mediainfoPath, QWidget* parent = nullptr);

    QString ffmpegLine() const;
    QString mediainfoLine() const;

private:
    void ask(QLabel* label, const QString& name, const QString& path, const QString& versionArgument);

    QLabel* ffmpeg_;
    QLabel* mediainfo_;
};

} // namespace desktop
