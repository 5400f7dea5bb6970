// A dialog as tall as its contents need, but never taller than its screen: on a short screen (a
// large scale, a long note in it) its contents scroll and its buttons stay in view.
#pragma once

class QDialog;
class QWidget;

namespace desktop {

// Moves every item of dialog's box layout but the last (its buttons) into a scroll area in their
// place. The dialog's layout is to fix its size to what it needs (QLayout::SetFixedSize).
void scrollWhenTallerThanTheScreen(QDialog& dialog);

} // namespace desktop
