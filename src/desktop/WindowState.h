// The main window's size and place and the list's column widths, kept across starts beside the
// other settings.
#pragma once

#include <QList>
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

// Applies what was stored, if anything; a store without it leaves the layout's defaults.
void restoreWindowState(QMainWindow& window, QHeaderView& header, const platform::UserDefaults& defaults);
void saveWindowState(const QMainWindow& window, const QHeaderView& header, platform::UserDefaults& defaults);

} // namespace desktop
