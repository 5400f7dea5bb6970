// Labels as wide as the ink of their text: a layout gives a label the width its font's rounded
// advances add up to, and the last glyph's overhang, a pixel at most, would be cut off.
#pragma once

class QWidget;

namespace desktop {

// Keeps every one-line label below window at least as wide as its text's ink, now and whenever
// its text or font changes. Wrapped labels are left to their layout's height for width.
void keepLabelsWhole(QWidget& window);

} // namespace desktop
