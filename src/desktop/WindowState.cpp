// The main window's size and place and the list's column widths across starts.
#include "desktop/WindowState.h"

#include "platform/UserDefaults.h"

#include <QHeaderView>
#include <QMainWindow>
#include <QStringList>

namespace desktop {

namespace {

// A width outside this range is no width anyone dragged a column to: a damaged store.
constexpr int kNarrowest = 16;
constexpr int kWidest = 4000;

} // namespace

QList<int> parseColumnWidths(const QString& text, int count)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != count)
        return {};
    QList<int> widths;
    for (const QString& part : parts) {
        bool ok = false;
        const int width = part.trimmed().toInt(&ok);
        if (!ok || width < kNarrowest || width > kWidest)
            return {};
        widths.append(width);
    }
    return widths;
}

QString formatColumnWidths(const QList<int>& widths)
{
    QStringList parts;
    for (const int width : widths)
        parts.append(QString::number(width));
    return parts.join(QLatin1Char(','));
}

void restoreWindowState(QMainWindow& window, QHeaderView& header, const platform::UserDefaults& defaults)
{
    if (const std::optional<QString> geometry = defaults.stringForKey(kWindowGeometryKey))
        window.restoreGeometry(QByteArray::fromBase64(geometry->toLatin1()));
    if (const std::optional<QString> stored = defaults.stringForKey(kColumnWidthsKey)) {
        const QList<int> widths = parseColumnWidths(*stored, header.count() - 1);
        for (int index = 0; index < widths.size(); ++index)
            header.resizeSection(index + 1, widths[index]);
    }
}

void saveWindowState(const QMainWindow& window, const QHeaderView& header, platform::UserDefaults& defaults)
{
    defaults.setValue(QString::fromLatin1(window.saveGeometry().toBase64()), kWindowGeometryKey);
    QList<int> widths;
    for (int section = 1; section < header.count(); ++section)
        widths.append(header.sectionSize(section));
    defaults.setValue(formatColumnWidths(widths), kColumnWidthsKey);
    defaults.synchronize();
}

} // namespace desktop
