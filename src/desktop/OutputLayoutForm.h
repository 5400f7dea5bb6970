// The output files' settings in the preferences window: the layout and its template with a
// preview of one row's path, what becomes of files already there, and the place beside the
// sources. Each choice is stored the moment it is made; a template once it is left or the window
// closes, and only when it can be used.
#pragma once

#include "desktop/TargetReader.h"
#include "encoding/naming/OutputLayout.h"

#include <QObject>
#include <QString>

class LarkwaveAppDelegate;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace desktop {

// Why the template typed is not used, in the window's words: "Not used: {tit} is not a field. …".
QString notUsedText(const encoding::TemplateCheck& check);

// The path one row's output would take: its folder, base name and ".mp3", before any number.
QString previewPath(const encoding::RowTarget& target);

class OutputLayoutForm : public QObject {
    Q_OBJECT
public:
    // The template offered when the layout from tags is first chosen.
    static inline const QString kDefaultTemplate = QStringLiteral("{albumartist}/{album}/[{disc}-]{track:02} {title}");

    // Fills the controls from the store through the controller, which also gives the preview its
    // row: the first in the list, else an example.
    // The prune check is offered only where a run prunes: skipping or replacing in an output folder.
    OutputLayoutForm(LarkwaveAppDelegate& controller, QComboBox& layout, QLineEdit& pattern, QLabel& preview,
                     QComboBox& existing, QCheckBox& besideSource, QCheckBox& prune, QObject* parent = nullptr);

    // Shows the path the first row would take now; for when the list or the folder has changed.
    // A template's path needs the row's tags, which come from a thread of their own: until they
    // do the last path stays, and after a moment the preview says it is reading them.
    void refreshPreview();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    encoding::OutputLayout chosenLayout() const;
    // Stores the layout chosen, a template only when it can be used.
    void useChosenLayout();
    // "In use: {artist}/{title}": the layout a run would take now.
    QString inForceText() const;
    // "For example: …", and a word when the layout shown is not yet the one in use.
    void showExample(const encoding::OutputLayout& layout, const QString& example);
    void answered(const TargetReader::Answer& answer);

    LarkwaveAppDelegate& controller_;
    QComboBox& layout_;
    QLineEdit& pattern_;
    QLabel& preview_;
    QCheckBox& prune_;
    TargetReader* reader_;
    // The question the preview waits an answer to, and its source; none when the text shown is
    // up to date.
    std::optional<quint64> asked_;
    QString askedSource_;
    QTimer* readingNote_;
    void offerPrune();
};

} // namespace desktop
