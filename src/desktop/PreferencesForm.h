// The engine's settings in the preferences window: how many files are converted at once, the
// ID3v2 version of the tags, and which encoder runs. Each choice is stored the moment it is made.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;

namespace platform {
class UserDefaults;
}

namespace desktop {

// The stored number of files converted at once as the pop-up offers it: 0 ("One per
// processor") or 1 to processors. Absent, unreadable or negative reads as 1; more than the
// processors as the processors.
int simultaneousChoice(const std::optional<QString>& stored, int processors);

class PreferencesForm : public QObject {
    Q_OBJECT
public:
    // Fills the controls from the store; processors is how many the pop-up offers at most.
    PreferencesForm(QComboBox& simultaneous, QCheckBox& id3v23, platform::UserDefaults& defaults, int processors,
                    QObject* parent = nullptr);

private:
    platform::UserDefaults& defaults_;
};

// Fills encoder with the two engines and keeps the stored "Encoder" to its choice, for the life
// of context.
void bindEncoderChoice(QComboBox& encoder, platform::UserDefaults& defaults, QObject& context);

} // namespace desktop
