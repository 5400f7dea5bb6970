// Shell-quoting the encoder commands of a run that is only planned.
#include "cli/Plan.h"

#include "app/LarkwaveAppDelegate.h"
#include "encoding/FFmpegArguments.h"
#include "encoding/OutputReservation.h"

#include <QSet>

namespace cli {

namespace {

bool isPlain(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QStringView(u"_@%+=:,./-").contains(c);
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

} // namespace

QString shellQuoted(const QString& text)
{
    if (!text.isEmpty() && std::all_of(text.begin(), text.end(), isPlain))
        return text;
    if (std::none_of(text.begin(), text.end(), isControl)) {
        QString quoted = text;
        quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
        return QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }
    QString quoted = QStringLiteral("$'");
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            quoted += QLatin1Char('\\') + QString(c);
        else if (isControl(c))
            quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            quoted += c;
    }
    return quoted + QLatin1Char('\'');
}

QStringList planLines(const LarkwaveAppDelegate& controller, const QStringList& sources)
{
    QStringList lines;
    QSet<QString> rows;
    QSet<QString> chosen;
    const QString outputDir = controller.outputDir();
    auto isTaken = [&](const QString& path) { return chosen.contains(path) || encoding::isNameTaken(path); };
    for (const QString& source : sources) {
        if (rows.contains(source))
            continue;
        rows.insert(source);
        const QString output = encoding::firstFreeOutput(outputDir, encoding::baseName(source), isTaken);
        chosen.insert(output);
        QStringList words{shellQuoted(controller.ffmpegBin())};
        const QStringList arguments = encoding::ffmpegArguments(source, controller.encoderSettings, output,
                                                                controller.MetadataArguments(source));
        for (const QString& argument : arguments)
            words << shellQuoted(argument);
        lines << words.join(QLatin1Char(' '));
    }
    return lines;
}

} // namespace cli
