// The main window's size and place and the list's column widths, kept across starts beside the
// other settings.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class QHeaderView;
class QMainWindow;

namespace platform {
class UserDefaults;
}

namespace desktop {

inline const QString kWindowGeometryKey = QStringLiteral("WindowGeometry");
inline const QString kColumnWidthsKey = QStringLiteral("ColumnWidths");

// "90,160": the widths of the columns after the first, which stretches; an empty list when the
// text holds anything but count plausible widths.
QList<int> parseColumnWidths(const QString& text, int count);
QString formatColumnWidths(const QList<int>& widths);

// A window's rectangle brought onto the available part of a screen: one larger than it is given
// the first size's room, and it is moved only as far as it must be to lie wholly on it.
QRect fittedOnScreen(const QRect& window, const QRect& available);
// The first size of a window the layout makes size: that size, or less where the screen is
// smaller (a high scale, a small laptop), with room left for the window's frame and the panels.
QSize firstSize(const QSize& layoutSize, const QSize& available);

// Applies what was stored, if anything, brought onto a screen it fits on; a store without it
// leaves the layout's size, fitted to the screen.
void restoreWindowState(QMainWindow& window, QHeaderView& header, const platform::UserDefaults& defaults);
void saveWindowState(const QMainWindow& window, const QHeaderView& header, platform::UserDefaults& defaults);

} // namespace desktop
