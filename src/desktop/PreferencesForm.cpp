// The engine's settings in the preferences window.
#include "desktop/PreferencesForm.h"

#include "app/LarkwaveAppDelegate.h"
#include "encoding/run/ConversionLanes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

#include <algorithm>

namespace desktop {

int simultaneousChoice(std::optional<int> wanted, int processors)
{
    // As the run reads it, except that 0 stays "One per processor" rather than a count, and a
    // number past the processors (stored on a larger machine) shows as the menu's largest.
    if (wanted == 0)
        return 0;
    return std::min(encoding::conversionsAtOnce(wanted, processors), std::max(processors, 1));
}

PreferencesForm::PreferencesForm(QComboBox& simultaneous, QCheckBox& id3v23, LarkwaveAppDelegate& controller,
                                 int processors, QObject* parent)
    : QObject(parent)
{
    const app::Settings settings = controller.settings();
    simultaneous.clear();
    // The choice that needs no thought first; the counts for those who want one.
    simultaneous.addItem(tr("One per processor"), 0);
    for (int count = 1; count <= std::max(processors, 1); ++count)
        simultaneous.addItem(QString::number(count), count);
    const int choice = simultaneousChoice(settings.simultaneousConversions, processors);
    simultaneous.setCurrentIndex(simultaneous.findData(choice));
    connect(&simultaneous, &QComboBox::activated, this, [&controller, &simultaneous](int index) {
        const int wanted = simultaneous.itemData(index).toInt();
        controller.changeSettings([wanted](app::Settings& settings) { settings.simultaneousConversions = wanted; });
    });

    id3v23.setChecked(settings.id3v2Version == 3);
    connect(&id3v23, &QCheckBox::clicked, this, [&controller](bool checked) {
        controller.changeSettings([checked](app::Settings& settings) { settings.id3v2Version = checked ? 3 : 4; });
    });
}

void bindEncoderChoice(QComboBox& encoder, LarkwaveAppDelegate& controller, QObject& context)
{
    encoder.clear();
    // Said as what each means for the person choosing: the tooltip tells the rest.
    encoder.addItem(QObject::tr("A program for each file (safer)"), static_cast<int>(encoding::EngineChoice::Program));
    encoder.addItem(QObject::tr("Built in (faster for many short files)"), static_cast<int>(encoding::EngineChoice::Builtin));
    encoder.setCurrentIndex(encoder.findData(static_cast<int>(controller.engine())));
    QObject::connect(&encoder, &QComboBox::activated, &context, [&controller, &encoder](int index) {
        const auto engine = static_cast<encoding::EngineChoice>(encoder.itemData(index).toInt());
        controller.changeSettings([engine](app::Settings& settings) { settings.engine = engine; });
    });
}

void bindTagChoices(QComboBox& replayGain, QSpinBox& coverMax, LarkwaveAppDelegate& controller, QObject& context)
{
    using encoding::ReplayGainMode;
    replayGain.clear();
    replayGain.addItem(QObject::tr("Off: only the source's levels"), static_cast<int>(ReplayGainMode::Off));
    replayGain.addItem(QObject::tr("Keep the source's, measure the others"), static_cast<int>(ReplayGainMode::Keep));
    replayGain.addItem(QObject::tr("Measure every track"), static_cast<int>(ReplayGainMode::Track));
    replayGain.addItem(QObject::tr("Measure every track and album"), static_cast<int>(ReplayGainMode::Album));
    replayGain.setCurrentIndex(replayGain.findData(static_cast<int>(controller.replayGainMode())));
    QObject::connect(&replayGain, &QComboBox::activated, &context, [&controller, &replayGain](int index) {
        const auto mode = static_cast<ReplayGainMode>(replayGain.itemData(index).toInt());
        controller.changeSettings([mode](app::Settings& settings) { settings.replayGain = mode; });
    });

    // The store only ever holds a size the spin box can show.
    coverMax.setValue(controller.coverMaxSize());
    // Keyboard tracking is off in the layout: a size typed is stored once it is whole, not at
    // each digit.
    QObject::connect(&coverMax, &QSpinBox::valueChanged, &context, [&controller](int pixels) {
        controller.changeSettings([pixels](app::Settings& settings) { settings.coverMaxSize = pixels; });
    });
}

} // namespace desktop
