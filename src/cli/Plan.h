// `larkwave-cli --plan`: the encoder command of every row, for running the batch elsewhere.
#pragma once

#include <QString>
#include <QStringList>

class LarkwaveAppDelegate;

namespace cli {

// text as one word of a POSIX shell: bare when it holds only characters no shell treats
// specially, else in single quotes. A control character (a newline in a file name, say) is
// written in $'…' instead, so that the command stays on one line; bash, zsh and ksh read that.
QString shellQuoted(const QString& text);

// One line per row, in list order: the encoder and its arguments, shell-quoted, as a run of
// controller would start them now, except that each writes its finished MP3 directly. Output
// names are chosen as a run chooses them, among what is on disk and the names given to earlier
// rows; nothing is created. A path named twice is one row, as on the list.
QStringList planLines(const LarkwaveAppDelegate& controller, const QStringList& sources);

} // namespace cli
