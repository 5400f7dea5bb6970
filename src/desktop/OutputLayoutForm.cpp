// The output files' settings in the preferences window.
#include "desktop/OutputLayoutForm.h"

#include "app/LarkwaveAppDelegate.h"
#include "encoding/naming/OutputReservation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

namespace desktop {

namespace {

using Kind = encoding::OutputLayout::Kind;

// How many rows the preview looks through for the first row's other discs.
constexpr qsizetype kDiscLookahead = 100;
// How long the last path stays in view while a new one's tags are read: most come sooner, and
// the preview does not flicker at each key typed.
constexpr int kReadingNoteMs = 300;

// The row the preview shows when the list is empty.
const encoding::RowPlace kExampleRow{QStringLiteral("/Music/FLAC/Björk/Debut/01 Human Behaviour.flac"),
                                     QStringLiteral("/Music/FLAC")};
// Used only while the list is empty, when there is no file to take tags from. The track number
// carries its total, "1/11", as many real files have it.
const encoding::TagMap kExampleTags{{QStringLiteral("TITLE"), {QStringLiteral("Human Behaviour")}},
                                    {QStringLiteral("ARTIST"), {QStringLiteral("Björk")}},
                                    {QStringLiteral("ALBUM"), {QStringLiteral("Debut")}},
                                    {QStringLiteral("TRACKNUMBER"), {QStringLiteral("1/11")}},
                                    {QStringLiteral("DATE"), {QStringLiteral("1993")}},
                                    {QStringLiteral("GENRE"), {QStringLiteral("Pop")}}};

} // namespace

QString notUsedText(const encoding::TemplateCheck& check)
{
    using Problem = encoding::TemplateCheck::Problem;
    switch (check.problem) {
    case Problem::None:
        return {};
    case Problem::UnknownField:
        return OutputLayoutForm::tr("Not used: %1 is not a field. The fields: %2.")
            .arg(check.field, encoding::templateFields().join(QLatin1Char(' ')));
    case Problem::OpenBrace:
        return OutputLayoutForm::tr("Not used yet: %1 needs its closing }.").arg(check.field);
    case Problem::NoField:
        return OutputLayoutForm::tr("Not used: name at least one field, such as {title}, or every file would have the same name.");
    }
    return {};
}

QString previewPath(const encoding::RowTarget& target)
{
    return encoding::firstCandidate(target.folder, target.baseName);
}

OutputLayoutForm::OutputLayoutForm(LarkwaveAppDelegate& controller, QComboBox& layout, QLineEdit& pattern,
                                   QLabel& preview, QComboBox& existing, QCheckBox& besideSource, QCheckBox& prune,
                                   QObject* parent)
    : QObject(parent), controller_(controller), layout_(layout), pattern_(pattern), preview_(preview), prune_(prune),
      reader_(new TargetReader(controller.probeTimeout(), true, this)), readingNote_(new QTimer(this))
{
    connect(reader_, &TargetReader::answered, this, &OutputLayoutForm::answered);
    readingNote_->setSingleShot(true);
    readingNote_->setInterval(kReadingNoteMs);
    connect(readingNote_, &QTimer::timeout, this, [this] {
        if (asked_)
            preview_.setText(tr("For example: reading the tags of %1…").arg(QFileInfo(askedSource_).fileName()));
    });
    layout_.clear();
    layout_.addItem(tr("All in the output folder"), static_cast<int>(Kind::Flat));
    layout_.addItem(tr("Keep the added folders' tree"), static_cast<int>(Kind::Tree));
    layout_.addItem(tr("Folders and names from the tags"), static_cast<int>(Kind::Template));
    const encoding::OutputLayout stored = controller_.outputLayout();
    layout_.setCurrentIndex(layout_.findData(static_cast<int>(stored.kind)));
    pattern_.setText(stored.kind == Kind::Template ? stored.pattern : kDefaultTemplate);
    // Its start shown, where a template says most; the field scrolls to its end otherwise.
    pattern_.setCursorPosition(0);
    pattern_.setEnabled(stored.kind == Kind::Template);

    existing.clear();
    existing.addItem(tr("Keep it, number the new file"), encoding::existingOutputText(encoding::ExistingOutput::Number));
    existing.addItem(tr("Skip the file when up to date"), encoding::existingOutputText(encoding::ExistingOutput::Skip));
    existing.addItem(tr("Replace it"), encoding::existingOutputText(encoding::ExistingOutput::Replace));
    existing.setCurrentIndex(existing.findData(encoding::existingOutputText(controller_.existingOutput())));
    besideSource.setChecked(controller_.outputBesideSource());
    prune_.setChecked(controller_.settings().pruneOrphans);
    offerPrune();
    connect(&prune_, &QCheckBox::clicked, this, [this](bool checked) {
        controller_.changeSettings([checked](app::Settings& settings) { settings.pruneOrphans = checked; });
    });

    // A layout picked is a choice made; a template being typed is not one yet: each key that
    // happens to leave a usable template would store a name half typed. It is used once the
    // field is left (Enter, Tab, a click elsewhere) or the window closes.
    connect(&layout_, &QComboBox::activated, this, [this] {
        pattern_.setEnabled(chosenLayout().kind == Kind::Template);
        useChosenLayout();
    });
    connect(&pattern_, &QLineEdit::textEdited, this, &OutputLayoutForm::refreshPreview);
    connect(&pattern_, &QLineEdit::editingFinished, this, &OutputLayoutForm::useChosenLayout);
    connect(&existing, &QComboBox::activated, this, [this, &existing](int index) {
        const encoding::ExistingOutput rule = encoding::existingOutputFromText(existing.itemData(index).toString())
                                                  .value_or(encoding::ExistingOutput::Number);
        controller_.changeSettings([rule](app::Settings& settings) { settings.existingOutput = rule; });
        offerPrune();
    });
    connect(&besideSource, &QCheckBox::clicked, this, [this](bool checked) {
        controller_.changeSettings([checked](app::Settings& settings) { settings.outputBesideSource = checked; });
        offerPrune();
        refreshPreview();
    });
    // The list and the output folder change while the window is closed.
    if (QWidget* window = preview_.window())
        window->installEventFilter(this);
    refreshPreview();
}

void OutputLayoutForm::offerPrune()
{
    prune_.setEnabled(controller_.existingOutput() != encoding::ExistingOutput::Number && !controller_.outputBesideSource());
}

// Reads the controls, not the store, and returns the template as typed, usable or not. Callers
// check it with templateProblem before relying on it.
encoding::OutputLayout OutputLayoutForm::chosenLayout() const
{
    switch (static_cast<Kind>(layout_.currentData().toInt())) {
    case Kind::Flat:
        return {};
    case Kind::Tree:
        return {Kind::Tree, {}};
    case Kind::Template:
        return {Kind::Template, pattern_.text()};
    }
    // Reached only if the entry's number is none of the three kinds; the result is then the same
    // as for the flat layout.
    return {};
}

void OutputLayoutForm::useChosenLayout()
{
    const encoding::OutputLayout chosen = chosenLayout();
    if (chosen.kind != Kind::Template || encoding::checkTemplate(chosen.pattern).usable())
        controller_.changeSettings([&chosen](app::Settings& settings) { settings.outputLayout = chosen; });
    refreshPreview();
}

QString OutputLayoutForm::inForceText() const
{
    const encoding::OutputLayout inForce = controller_.outputLayout();
    switch (inForce.kind) {
    case Kind::Flat:
        return tr("In use: all in the output folder.");
    case Kind::Tree:
        return tr("In use: the added folders' tree.");
    case Kind::Template:
        return tr("In use: %1").arg(inForce.pattern);
    }
    return {};
}

void OutputLayoutForm::refreshPreview()
{
    const encoding::OutputLayout layout = chosenLayout();
    if (layout.kind == Kind::Template) {
        const encoding::TemplateCheck check = encoding::checkTemplate(layout.pattern);
        if (!check.usable()) {
            asked_.reset();
            readingNote_->stop();
            preview_.setText(notUsedText(check) + QLatin1Char('\n') + inForceText());
            return;
        }
    }
    const bool beside = controller_.outputBesideSource();
    // The example row's tags are at hand, and other layouts read none.
    if (controller_.arrayData.isEmpty() || layout.kind != Kind::Template) {
        asked_.reset();
        readingNote_->stop();
        const encoding::RowPlace row = controller_.arrayData.isEmpty()
            ? kExampleRow
            : encoding::RowPlace{controller_.arrayData.first()->fileName(), controller_.arrayData.first()->addedFolder()};
        const encoding::TagMap tags = controller_.arrayData.isEmpty() ? kExampleTags : encoding::TagMap();
        showExample(layout, previewPath(encoding::rowTarget(row, layout, controller_.outputDir(), beside, tags)));
        return;
    }
    // The first rows only, where the first row's other discs most likely are.
    TargetReader::Question question;
    for (const FileEntryPtr& entry : controller_.arrayData.mid(0, kDiscLookahead))
        question.rows << encoding::RowPlace{entry->fileName(), entry->addedFolder()};
    question.layout = layout;
    question.outputDir = controller_.outputDir();
    question.besideSource = beside;
    if (!asked_)
        readingNote_->start();
    askedSource_ = question.rows.first().sourcePath;
    asked_ = reader_->ask(std::move(question));
}

void OutputLayoutForm::answered(const TargetReader::Answer& answer)
{
    // Only the answer to the question last asked is shown; one to an earlier is on its way out.
    if (answer.ticket != asked_)
        return;
    asked_.reset();
    readingNote_->stop();
    if (!answer.target) {
        preview_.setText(tr("No example: the tags of %1 did not come in time.").arg(QFileInfo(askedSource_).fileName()));
        return;
    }
    showExample(chosenLayout(), previewPath(*answer.target));
}

void OutputLayoutForm::showExample(const encoding::OutputLayout& layout, const QString& example)
{
    QString text = tr("For example: %1").arg(example);
    if (layout != controller_.outputLayout())
        text += QLatin1Char('\n') + tr("Used once you leave the template or close this window.");
    preview_.setText(text);
}

bool OutputLayoutForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show: {
        // What is in force, whatever was typed and left unused when the window last closed.
        const encoding::OutputLayout inForce = controller_.outputLayout();
        if (inForce.kind == Kind::Template) {
            pattern_.setText(inForce.pattern);
            pattern_.setCursorPosition(0);
        }
        layout_.setCurrentIndex(layout_.findData(static_cast<int>(inForce.kind)));
        pattern_.setEnabled(inForce.kind == Kind::Template);
        refreshPreview();
        break;
    }
    case QEvent::Hide:
        useChosenLayout();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace desktop
