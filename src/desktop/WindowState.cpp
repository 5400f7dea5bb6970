// The main window's size and place and the list's column widths across starts.
#include "desktop/WindowState.h"

#include "platform/UserDefaults.h"

#include <QHeaderView>
#include <QMainWindow>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <algorithm>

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

QSize firstSize(const QSize& layoutSize, const QSize& available)
{
    // A tenth of the screen is left for the title bar, the borders and a panel or dock.
    return layoutSize.boundedTo(available * 0.9);
}

QRect fittedOnScreen(const QRect& window, const QRect& available)
{
    // Too large, it is given the room a first start would give it, since its frame comes on top.
    const QSize size = window.width() > available.width() || window.height() > available.height()
        ? firstSize(window.size(), available.size())
        : window.size();
    const int x = std::clamp(window.x(), available.left(), available.left() + available.width() - size.width());
    const int y = std::clamp(window.y(), available.top(), available.top() + available.height() - size.height());
    return {QPoint(x, y), size};
}

void restoreWindowState(QMainWindow& window, QHeaderView& header, const platform::UserDefaults& defaults)
{
    const std::optional<QString> geometry = defaults.stringForKey(kWindowGeometryKey);
    const bool restored = geometry && window.restoreGeometry(QByteArray::fromBase64(geometry->toLatin1()));
    // The screen the window was on may be gone (a monitor unplugged) or smaller now (a higher scale).
    const QScreen* screen = restored ? QGuiApplication::screenAt(window.geometry().center()) : nullptr;
    if (!screen)
        screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        if (restored) {
            window.setGeometry(fittedOnScreen(window.geometry(), available));
        } else {
            QRect first(QPoint(), firstSize(window.size(), available.size()));
            first.moveCenter(available.center());
            window.setGeometry(first);
        }
    }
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
