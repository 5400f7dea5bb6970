// The engine's settings in the preferences window: how many files are converted at once, the
// ID3v2 version of the tags, which encoder runs, the ReplayGain and the covers' largest size.
// Each choice is stored the moment it is made.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class LarkwaveAppDelegate;
class QCheckBox;
class QComboBox;
class QSpinBox;

namespace desktop {

// The wished number of files converted at once as the pop-up offers it: 0 ("One per
// processor") or 1 to processors. None or a negative one reads as 1; more than the processors
// as the processors.
int simultaneousChoice(std::optional<int> wanted, int processors);

class PreferencesForm : public QObject {
    Q_OBJECT
public:
    // Fills the controls from the controller's settings; processors is how many the pop-up offers at most.
    PreferencesForm(QComboBox& simultaneous, QCheckBox& id3v23, LarkwaveAppDelegate& controller, int processors,
                    QObject* parent = nullptr);
};

// Fills encoder with the two engines and keeps the controller's engine setting to its choice,
// for the life of context.
void bindEncoderChoice(QComboBox& encoder, LarkwaveAppDelegate& controller, QObject& context);

// Fills replayGain with the four ways of writing it and coverMax with the stored size (0 shows as
// its special text), and stores each choice, for the life of context.
void bindTagChoices(QComboBox& replayGain, QSpinBox& coverMax, LarkwaveAppDelegate& controller, QObject& context);

} // namespace desktop
