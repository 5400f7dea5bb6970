// The settings controls: window set-up, mode and quality pop-ups, output folder and check box.
#include "app/LarkwaveAppDelegate.h"

#include "app/OutputFolder.h"
#include "encoding/engines/EncoderSettings.h"
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/CheckBox.h"
#include "platform/DraggingInfo.h"
#include "platform/ListView.h"
#include "platform/OpenPanel.h"
#include "platform/PopUpButton.h"
#include "platform/TextField.h"
#include "platform/Workspace.h"

namespace {

// Fills the settings pop-ups, turns what the user picks into the controller's current values, and
// opens the folder a finished run wrote to. awakeFromNib sets the lists, the selections and the
// matching values once; after that each Select method carries one pop-up's title into its value.
// The quality pop-up serves two lists, quality names or bit rates, and isVBR() tells which one it
// holds, so SelectCbrVbr has to refill it and set that flag together. The folder and the check box
// also go to the stored settings, through changeSettings.
void fill(platform::PopUpButton& popUp, const QStringList& titles)
{
    popUp.removeAllItems();
    for (const QString& title : titles)
        popUp.addItemWithTitle(title);
}

} // namespace

// Every control pointer must be wired before this runs, since each is used without a check. fill
// empties a pop-up first, so the selections have to come after the lists.
void LarkwaveAppDelegate::awakeFromNib()
{
    arrayData.clear();
    tableView->registerForDraggedTypes({QLatin1String(platform::kFilenamesPboardType)});
    tableView->setAllowsMultipleSelection(true);

    fill(*cbbCbrVbr, EncoderSettings::kModes);
    fill(*cbbQuality, EncoderSettings::qualityNames());
    fill(*cbbChannel, EncoderSettings::kChannels);
    fill(*cbbSampleRate, EncoderSettings::kSampleRates);

    cbbCbrVbr->selectItemWithTitle(EncoderSettings::kVBR);
    cbbQuality->selectItemWithTitle(EncoderSettings::qualityTitle(EncoderSettings::kDefaultQuality));
    cbbChannel->selectItemWithTitle(EncoderSettings::kAuto);
    cbbSampleRate->selectItemWithTitle(EncoderSettings::kAuto);
    // Channel and sample rate are held as numbers, so the kAuto title selected above needs
    // kAutoValue beside it.
    setCurChannel(EncoderSettings::kAutoValue);
    setCurSampleRate(EncoderSettings::kAutoValue);

    setIsVBR(true);
    setCurBitrate(EncoderSettings::kDefaultBitrate);
    setCurQuality(EncoderSettings::kDefaultQuality);

    chkOpenDirectory->setState(settings().promptOpenOutput ? 1 : 0);
    editOutput->setTitleWithMnemonic(outputDir());
}

void LarkwaveAppDelegate::SelectCbrVbr()
{
    // Any title other than kVBR, a missing one included, switches to the bit rate list.
    const bool vbr = cbbCbrVbr->titleOfSelectedItem() == EncoderSettings::kVBR;
    cbbQuality->removeAllItems();
    if (vbr) {
        for (const QString& name : EncoderSettings::qualityNames())
            cbbQuality->addItemWithTitle(name);
        // Quality and bit rate are remembered apart, so switching the mode and back brings the
        // earlier choice back.
        cbbQuality->selectItemWithTitle(EncoderSettings::qualityTitle(curQuality()));
        labelQuality->setTitleWithMnemonic(QStringLiteral("Quality"));
    } else {
        for (const QString& bitrate : EncoderSettings::kBitrates)
            cbbQuality->addItemWithTitle(bitrate);
        // Bit rate titles are plain digits: 128000 selects "128000", and SelectQuality reads it
        // back with toInt.
        cbbQuality->selectItemWithTitle(QString::number(curBitrate()));
        labelQuality->setTitleWithMnemonic(QStringLiteral("Bitrate"));
    }
    setIsVBR(vbr);
}

void LarkwaveAppDelegate::SelectQuality()
{
    const QString title = cbbQuality->titleOfSelectedItem();
    // A pop-up with nothing selected gives no title; the remembered choice must stay one of the
    // table's values, so it is kept.
    if (title.isNull())
        return;
    // The mode decides how the title is read. Read as a number, a quality name would give a bit
    // rate of 0.
    if (isVBR())
        setCurQuality(static_cast<EncoderSettings::Quality>(TransformAudioQuality(title)));
    else
        setCurBitrate(title.toInt());
}

void LarkwaveAppDelegate::SelectChannel()
{
    const QString title = cbbChannel->titleOfSelectedItem();
    // With nothing selected the remembered channel stays as it was.
    if (!title.isNull())
        setCurChannel(EncoderSettings::numberOfTitle(title));
}

void LarkwaveAppDelegate::SelectSampleRate()
{
    const QString title = cbbSampleRate->titleOfSelectedItem();
    if (!title.isNull())
        setCurSampleRate(EncoderSettings::numberOfTitle(title));
}

void LarkwaveAppDelegate::SetOutputDir()
{
    // A change mid-run would split one batch over two folders, and the end-of-run question
    // would then offer only one of them.
    if (isConverting())
        return;
    std::unique_ptr<platform::OpenPanel> panel = application->openPanel();
    panel->setCanChooseFiles(false);
    panel->setCanChooseDirectories(true);
    panel->setAllowsMultipleSelection(false);
    panel->setTitle(QStringLiteral("Output Directory"));
    panel->setPrompt(QStringLiteral("Select"));
    panel->setDirectoryURL(outputDir());
    if (panel->runModal() != platform::OpenPanel::kOK)
        return;
    const QStringList chosen = panel->filenames();
    if (chosen.isEmpty())
        return;
    // The path goes to three places that must agree: the field on screen, the folder the next rows
    // use, and the stored settings.
    const QString path = chosen.first();
    editOutput->setStringValue(path);
    setOutputDir(path);
    changeSettings([&path](app::Settings& settings) { settings.outputDir = path; });
}

void LarkwaveAppDelegate::CheckOpenOutput()
{
    const bool ticked = chkOpenDirectory->state() == 1;
    changeSettings([ticked](app::Settings& settings) { settings.promptOpenOutput = ticked; });
}

void LarkwaveAppDelegate::OfferOutputFolder()
{
    // Unticked, as a first start has it, the question is asked; ticked, the folder opens without it.
    if (!settings().promptOpenOutput) {
        const std::unique_ptr<platform::Alert> alert = application->alertWithMessageText(
            QStringLiteral("Conversion finished!"), QStringLiteral("Yes"), QStringLiteral("No"), QString(),
            QStringLiteral("Conversion finished! Open the output folder?"));
        // Any answer but the default button, Yes, leaves the folder closed.
        if (alert->runModal() != platform::Alert::kDefaultReturn)
            return;
    }
    OpenRunFolder();
}

void LarkwaveAppDelegate::OpenRunFolder()
{
    // Where the run's files went, which beside their sources or in a tree is not the output folder.
    QStringList outputs;
    QStringList sources;
    // A failed row has no output path, so the two lists may differ in length and cannot be paired
    // by index: three rows with one failure give three sources and two outputs.
    for (const FileEntryPtr& entry : std::as_const(runEntries_)) {
        sources << entry->fileName();
        if (!entry->outputPath().isEmpty())
            outputs << entry->outputPath();
    }
    const QString folder = app::runFolder(outputs, sources, runBesideSource_, outputDir());
    // The answer may come after this method has returned, so folder is captured by copy; the
    // controller itself has to live until then.
    workspace->openFileAsync(folder, [this, folder](bool opened) {
        if (!opened) {
            application->showNotice(QStringLiteral("The output folder could not be opened."),
                                    QStringLiteral("No file manager answered for %1.").arg(folder));
        }
    });
}
