// Reading larkwave-cli's options the way getopt_long does, and the text of --help.
#include "cli/CommandLine.h"

#include "encoding/covers/Covers.h"

#include "encoding/naming/OutputLayout.h"
#include "encoding/naming/OutputReservation.h"

#include <algorithm>
#include <functional>

namespace cli {

namespace {

// Glues the titles into one phrase for the messages, the word given in last standing before the
// final title: "Auto", "1", "2" with "or" gives "Auto, 1 or 2".
QString joined(const QStringList& titles, const QString& last)
{
    // A list of one comes back as that title and an empty list as an empty text. The line below
    // needs two or more: one title would get a stray " or " in front of it, and an empty list has
    // no last title to take.
    if (titles.size() < 2)
        return titles.join(QString());
    return titles.mid(0, titles.size() - 1).join(QStringLiteral(", ")) + QLatin1Char(' ') + last + QLatin1Char(' ')
        + titles.last();
}

// Compares without regard to case but returns the table's own spelling, not the user's. Later code
// relies on that: encoderSettings() compares the mode exactly with kVBR, so "vbr" has to be stored
// as the table writes it.
std::optional<QString> matchTitle(const QString& value, const QStringList& titles)
{
    for (const QString& title : titles) {
        if (value.compare(title, Qt::CaseInsensitive) == 0)
            return title;
    }
    return std::nullopt;
}

// Accepts the ASCII digits 0 to 9 and nothing else, and refuses an empty text. Callers ask this
// before toInt, which by itself would also take a sign or surrounding blanks, such as "+4" or "
// 4".
bool allDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// "128000" or "128k": the table's text or nothing. Only the exact digits of a table value count,
// so "0128k" or "128.0k" are refused rather than guessed at.
std::optional<QString> matchBitrate(const QString& value)
{
    QString digits = value;
    if (value.endsWith(QLatin1Char('k'), Qt::CaseInsensitive)) {
        // "128k" loses its last letter, "128" passes the digit test and "000" is added, so
        // "128000" is looked up in the table. A lone "k" leaves an empty text, which allDigits
        // refuses.
        digits = value.chopped(1);
        if (!allDigits(digits))
            return std::nullopt;
        digits += QStringLiteral("000");
    }
    return matchTitle(digits, EncoderSettings::kBitrates);
}

// What the user typed, shown in a message: control characters are written as escapes, so the
// message stays one line and a value cannot send sequences to the terminal.
QString printable(const QString& text)
{
    QString shown;
    for (QChar c : text) {
        // Besides the codes below 0x20, DEL and the range 0x80 to 0x9F are escaped, since
        // terminals may act on those too. An escape character, 0x1B, is shown as "\x1b". A
        // backslash stays as it is, so this text is for reading only and cannot be turned back;
        // escapedPath is the form that can.
        const char16_t u = c.unicode();
        if (u == u'\n')
            shown += QStringLiteral("\\n");
        else if (u == u'\t')
            shown += QStringLiteral("\\t");
        else if (u == u'\r')
            shown += QStringLiteral("\\r");
        else if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            shown += QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

// An option whose value must come from a fixed set of texts. match returns the text to store, or
// nothing when the value is refused; allowed is the list a message shows. field is a pointer to a
// member of CliOptions, so a single setter, setValue, serves them all.
struct ValueOption {
    QChar shortName;
    const char* longName;
    const char* what; // as the message names it
    std::function<std::optional<QString>(const QString&)> match;
    QString allowed;
    QString CliOptions::*field;
};

const QList<ValueOption>& valueOptions()
{
    // Built on the first call and kept until the process ends. The lambdas made in
    // Parser::handlers() hold references to these elements, so the list must stay static and
    // unchanged.
    static const QList<ValueOption> options{
        {QLatin1Char('m'), "mode", "mode",
         [](const QString& v) { return matchTitle(v, {EncoderSettings::kVBR, EncoderSettings::kCBR}); },
         QStringLiteral("VBR or CBR"), &CliOptions::mode},
        {QLatin1Char('q'), "quality", "quality",
         [](const QString& v) { return matchTitle(v, EncoderSettings::qualityNames()); },
         joined(EncoderSettings::qualityNames(), QStringLiteral("or")), &CliOptions::quality},
        {QLatin1Char('b'), "bitrate", "bitrate", matchBitrate,
         EncoderSettings::kBitrates.join(QLatin1Char(' ')) + QStringLiteral(", also written as 128k"),
         &CliOptions::bitrate},
        {QLatin1Char('c'), "channels", "channel count",
         [](const QString& v) { return matchTitle(v, EncoderSettings::kChannels); },
         joined(EncoderSettings::kChannels, QStringLiteral("or")), &CliOptions::channels},
        {QLatin1Char('r'), "sample-rate", "sample rate",
         [](const QString& v) { return matchTitle(v, EncoderSettings::kSampleRates); },
         joined(EncoderSettings::kSampleRates, QStringLiteral("or")), &CliOptions::sampleRate},
    };
    return options;
}

// Shown by unknown() only. It is typed out by hand, not made from Parser::handlers(), so an option
// added there has to be added here, and in helpText(), as well. The parts of a --row record are
// not in it.
const QString kOptionList = QStringLiteral("-m, -q, -b, -c, -r, -o, -j, --engine, --layout, --existing, --beside-source, "
                                          "--json, --open, --plan, --plan0, --verbose, --events, --shard, --summarize, "
                                          "--id3v2.3, --id3v2.4, --replaygain, --cover-max, --write-tag, --added-folder, --no-provenance, --prune, "
                                          "--row, -h, -V");

// "2/7": share 2 of 7. Both whole numbers, 1 <= K <= N.
std::optional<CliOptions::Shard> matchShard(const QString& value)
{
    // The text is cut at the first slash, so "1/2/3" becomes "1" and "2/3", and the second part
    // fails the digit test.
    const qsizetype slash = value.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    const QString index = value.left(slash);
    const QString count = value.mid(slash + 1);
    if (!allDigits(index) || !allDigits(count))
        return std::nullopt;
    // Both parts are digits by now, yet a number too large for an int still fails to convert, and
    // only these flags tell.
    bool indexOk = false;
    bool countOk = false;
    const CliOptions::Shard shard{index.toInt(&indexOk), count.toInt(&countOk)};
    // A count of zero needs no test of its own: the index is at least 1 and must not exceed the
    // count, so "1/0" is refused like "8/7", while "7/7" is accepted.
    if (!indexOk || !countOk || shard.index < 1 || shard.index > shard.count)
        return std::nullopt;
    return shard;
}

// "4" or "auto" (any case); 0 and anything else are refused.
std::optional<int> matchJobs(const QString& value)
{
    // 0 is how "auto" is handed on. That is why a typed "0" has to be refused below: it would
    // otherwise turn into "auto" without a word.
    if (value.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
        return 0;
    if (!allDigits(value))
        return std::nullopt;
    bool ok = false;
    const int jobs = value.toInt(&ok);
    if (!ok || jobs < 1)
        return std::nullopt;
    return jobs;
}

// Reads one command line, once. run() walks the arguments; longOption() and shortOptions() look
// each option up in the table from handlers(), and the setter or flag found there writes into
// result_. Mistakes go through fail(), which does not stop the walk. What depends on several
// options together is judged after the walk, when all of them are known, so their order on the
// command line does not matter there.
class Parser {
public:
    // Keeps a reference to the list, so the caller's list must outlive the parser.
    explicit Parser(const QStringList& arguments) : arguments_(arguments) {}

    CommandLine run()
    {
        bool optionsEnded = false;
        // The position is a member, not a local, because takeValue() moves it on when an option
        // uses up the next argument as its value.
        for (index_ = 0; index_ < arguments_.size(); ++index_) {
            const QString& argument = arguments_.at(index_);
            // The order of these tests matters. An empty argument is refused even after "--"; a
            // lone "-" is a file name and must be caught before the test for short options; "--"
            // alone must be caught before the long options, or it would be looked up as an option
            // without a name. Files and options may be mixed until "--", after which each argument
            // left is a file.
            if (argument.isEmpty())
                fail(QStringLiteral("an empty FILE argument names no file"));
            else if (optionsEnded || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-')))
                result_.options.files.append(argument);
            else if (argument == QLatin1String("--"))
                optionsEnded = true;
            else if (argument.startsWith(QLatin1String("--")))
                longOption(argument.mid(2));
            else
                shortOptions(argument);
        }
        // Help comes first, then version, then the first mistake found in the walk, so "-h" is
        // answered even beside a wrong option; the error text may then still be set, and the
        // action is what counts. The tests that follow stop at the first that applies. The one on
        // "number" sees only a rule given here; a stored rule is for CliSession::pruneFits.
        if (help_)
            result_.action = CommandLine::Action::Help;
        else if (version_)
            result_.action = CommandLine::Action::Version;
        else if (!result_.error.isEmpty())
            result_.action = CommandLine::Action::UsageError;
        else if (result_.options.besideSource && result_.options.outputDir)
            fail(QStringLiteral("'--beside-source' and '--output' name two places for the files; give one"));
        else if (result_.options.writeTag && (result_.options.files.size() != 2 || result_.options.plan))
            fail(QStringLiteral("--write-tag takes two FILEs, the source and the MP3, and no --plan"));
        else if (result_.options.addedFolder && !result_.options.writeTag && !result_.options.row)
            fail(QStringLiteral("--added-folder goes with --write-tag or --row only"));
        else if (result_.options.prune && (result_.options.besideSource || result_.options.writeTag))
            fail(QStringLiteral("--prune removes MP3s below an output folder: not with --beside-source or --write-tag"));
        else if (result_.options.prune && result_.options.existing == QLatin1String("number"))
            fail(QStringLiteral("--prune goes with --existing skip or replace: number keeps every file it finds"));
        else if (result_.options.files.isEmpty())
            fail(QStringLiteral("no FILE given (usage: larkwave-cli [OPTION]... FILE...; see --help)"));
        else
            checkTogether();
        // run() sets the action for help, version and usage errors alone. A command line that
        // passes all the tests leaves with the action result_ began with.
        return result_;
    }

private:
    // The options that go together only in some ways: a record, a shard, a summary, a plan.
    void checkTogether()
    {
        CliOptions& o = result_.options;
        // Both forms of a plan are covered, whereas run() has tested --write-tag against --plan
        // alone; the test of --write-tag below adds --plan0.
        const bool planned = o.plan || o.planNul;
        // One chain, so a single message comes out: the first that applies. Later branches lean on
        // earlier ones. The branch on a missing target is reached by a --row with exactly one file
        // and no output options, and the one after it refuses a record's parts without --row. What
        // gets through the chain with --row therefore has a target.
        if (o.plan && o.planNul)
            fail(QStringLiteral("--plan and --plan0 are two forms of one plan; give one"));
        else if (o.verbose && !planned)
            fail(QStringLiteral("--verbose shows the encoder's command in a plan; it goes with --plan or --plan0"));
        else if (o.summarize && (o.row || planned || o.shard || o.writeTag || o.events || o.json))
            fail(QStringLiteral("--summarize reads event files; it takes no --row, --plan, --shard, --write-tag, --events or --json"));
        else if (o.writeTag && (o.row || planned || o.shard || o.events))
            fail(QStringLiteral("--write-tag takes no --row, --plan, --shard or --events"));
        else if (o.shard && (o.row || planned))
            fail(QStringLiteral("--shard runs a share of the files here; it takes no --row or --plan"));
        else if (o.shard && !o.outputDir && !o.besideSource)
            fail(QStringLiteral("--shard needs --output or --beside-source: a shard takes no stored setting, the output folder included"));
        else if (o.row && o.files.size() != 1)
            fail(QStringLiteral("--row converts one FILE, the source; %1 given").arg(o.files.size()));
        else if (o.row && (planned || o.outputDir || o.layout || o.besideSource))
            fail(QStringLiteral("--row takes its MP3 from --target; it takes no --plan, --output, --layout or --beside-source"));
        else if (o.row && !o.target)
            fail(QStringLiteral("--row needs --target, the MP3 the plan named"));
        else if (!o.row && (o.target || o.number != 0 || o.from || escaped_))
            fail(QStringLiteral("--target, --number, --from and --escaped are parts of a --row record"));
        else if (o.prune && (o.row || o.shard))
            fail(QStringLiteral("--prune goes with a run or a plan of the whole list, not with --row or --shard"));
        else if (o.id3v23 && o.id3v24)
            fail(QStringLiteral("--id3v2.3 and --id3v2.4 name two versions; give one"));
        // Past this line no test has failed and --escaped was given. The chain refuses --escaped
        // without --row, and --row without --target, so the target can be dereferenced below
        // without asking again.
        if (result_.action == CommandLine::Action::UsageError || !escaped_)
            return checkTarget();
        // A record's names, written with escapes so that the record stays on one line.
        QList<QString*> paths{&*o.target};
        if (o.addedFolder)
            paths << &*o.addedFolder;
        if (o.events)
            paths << &*o.events;
        if (o.from)
            paths << &*o.from;
        // The pointers lead into the options themselves, so the names are rewritten in place.
        // Nothing may be added to or taken from the file list while they are in use.
        for (QString& file : o.files)
            paths << &file;
        for (QString* path : paths) {
            // A name that cannot be read back ends the whole check at once, before checkTarget()
            // could judge names of which some are plain and some still escaped.
            const std::optional<QString> plain = unescapedPath(*path);
            if (!plain) {
                fail(QStringLiteral("'%1' is not written with --escaped's escapes (\\\\, \\n, \\t, \\r, \\xHH)").arg(printable(*path)));
                return;
            }
            *path = *plain;
        }
        // Runs after the escapes are undone, so the paths are judged, and shown in messages, as
        // the names they really are.
        checkTarget();
    }

    // Checks the paths of a --row record, which must be full ones: a record may run in another
    // working directory than the plan did. It is reached with or without --escaped, and does
    // nothing when a mistake has been found already.
    void checkTarget()
    {
        const CliOptions& o = result_.options;
        if (result_.action == CommandLine::Action::UsageError || !o.row)
            return;
        // The ending is compared with case, so "/out/a.MP3" is refused. "/out/.mp3" is refused
        // too, since nothing is left of the name before its ending.
        if (!o.target->startsWith(QLatin1Char('/')) || !o.target->endsWith(QLatin1String(".mp3"))
            || o.target->endsWith(QLatin1String("/.mp3")))
            fail(QStringLiteral("--target '%1' is not a full path to an MP3").arg(printable(*o.target)));
        else if (o.addedFolder && !o.addedFolder->startsWith(QLatin1Char('/')))
            fail(QStringLiteral("--added-folder '%1' is not a full path").arg(printable(*o.addedFolder)));
        else if (o.from && !o.from->startsWith(QLatin1Char('/')))
            fail(QStringLiteral("--from '%1' is not a full path").arg(printable(*o.from)));
    }

    void fail(const QString& message)
    {
        // The first message is kept and later ones are dropped, since a later mistake often
        // follows from an earlier one. The walk goes on all the same, so that a later "-h" is
        // still seen.
        if (result_.error.isEmpty())
            result_.error = message;
        result_.action = CommandLine::Action::UsageError;
    }

    // The value that follows the option: attached, or else the next argument whatever it looks like.
    std::optional<QString> takeValue(const std::optional<QString>& attached)
    {
        // An attached value counts even when empty: "--output=" gives an empty text and does not
        // reach for the next argument. Setters that cannot use an empty text test for it
        // themselves.
        if (attached)
            return attached;
        // Moving the position on keeps run() from reading the value again as a file or an option.
        // With "-q High a.wav" it goes from 0 to 1 here, and the loop continues with a.wav.
        if (index_ + 1 < arguments_.size())
            return arguments_.at(++index_);
        return std::nullopt;
    }

    // Tells two mistakes apart: no value at all, at the end of the command line, and a value that
    // is not in the option's table. After either one the field keeps what it held.
    void setValue(const ValueOption& option, const QString& spelled, const std::optional<QString>& attached)
    {
        const std::optional<QString> value = takeValue(attached);
        if (!value) {
            fail(QStringLiteral("option '%1' needs a %2: %3").arg(printable(spelled), QLatin1String(option.what), option.allowed));
            return;
        }
        const std::optional<QString> title = option.match(*value);
        if (!title) {
            // All four texts go into one arg() call, which fills the places in a single pass. With
            // chained calls, a "%2" typed by the user would be taken for a place to fill.
            fail(QStringLiteral("invalid %1 '%2' for '%3'; allowed: %4")
                     .arg(QLatin1String(option.what), printable(*value), printable(spelled), option.allowed));
            return;
        }
        // Stores the table's spelling through the member pointer. An option given twice ends with
        // its last valid value.
        result_.options.*option.field = *title;
    }

    // Only an empty or absent value is refused here. Whether the folder exists or can be made is
    // not asked while parsing.
    void setOutput(const QString& spelled, const std::optional<QString>& attached)
    {
        const std::optional<QString> value = takeValue(attached);
        if (!value || value->isEmpty()) {
            fail(QStringLiteral("option '%1' needs a folder").arg(printable(spelled)));
            return;
        }
        result_.options.outputDir = *value;
    }

    void setJobs(const QString& spelled, const std::optional<QString>& attached)
    {
        static const QString allowed = QStringLiteral("a whole number from 1, or auto");
        const std::optional<QString> value = takeValue(attached);
        if (!value) {
            fail(QStringLiteral("option '%1' needs a number of files: %2").arg(printable(spelled), allowed));
            return;
        }
        // matchJobs gives 0 for "auto", and that 0 is stored below as a valid answer; a refused
        // value is the empty optional, so the two cannot be mixed up.
        const std::optional<int> jobs = matchJobs(*value);
        if (!jobs) {
            fail(QStringLiteral("invalid number of files '%1' for '%2'; allowed: %3")
                     .arg(printable(*value), printable(spelled), allowed));
            return;
        }
        result_.options.jobs = *jobs;
    }

    void setEngine(const QString& spelled, const std::optional<QString>& attached)
    {
        // Put together from the engines' name constants, so the message follows them if they are
        // renamed. The help text has the names typed out and does not.
        const QString allowed = encoding::kProgramEngineName + QStringLiteral(" or ") + encoding::kBuiltinEngineName;
        const std::optional<QString> value = takeValue(attached);
        if (!value) {
            fail(QStringLiteral("option '%1' needs an engine: %2").arg(printable(spelled), allowed));
            return;
        }
        // Exactly a name, in any case: the stored setting forgives blanks, a command line need not.
        const std::optional<encoding::EngineChoice> engine =
            *value == value->trimmed() ? encoding::engineNamed(*value) : std::nullopt;
        if (!engine) {
            fail(QStringLiteral("invalid engine '%1' for '%2'; allowed: %3")
                     .arg(printable(*value), printable(spelled), allowed));
            return;
        }
        result_.options.engine = *engine;
    }

    void setLayout(const QString& spelled, const std::optional<QString>& attached)
    {
        static const QString allowed = QStringLiteral("flat, tree, or a template such as '{albumartist}/{album}/{track:02} {title}'");
        const std::optional<QString> value = takeValue(attached);
        // A value of blanks alone is treated like none, and the message then explains what a
        // layout looks like.
        if (!value || value->trimmed().isEmpty()) {
            fail(QStringLiteral("option '%1' needs a layout: %2").arg(printable(spelled), allowed));
            return;
        }
        // Parsed here only to find mistakes before any file is touched. Only a template has a
        // pattern that can be wrong; templateProblem returns an empty text when it is right,
        // otherwise the reason shown to the user.
        const encoding::OutputLayout layout = encoding::OutputLayout::fromText(*value);
        if (layout.kind == encoding::OutputLayout::Kind::Template) {
            const QString problem = encoding::templateProblem(layout.pattern);
            if (!problem.isEmpty()) {
                fail(QStringLiteral("invalid layout '%1' for '%2': %3").arg(printable(*value), printable(spelled), problem));
                return;
            }
        }
        // The text as typed is kept, not the parsed layout, so whoever uses it parses it again
        // with the same fromText.
        result_.options.layout = *value;
    }

    void setExisting(const QString& spelled, const std::optional<QString>& attached)
    {
        static const QString allowed = QStringLiteral("number, skip or replace");
        const std::optional<QString> value = takeValue(attached);
        if (!value) {
            fail(QStringLiteral("option '%1' needs a rule: %2").arg(printable(spelled), allowed));
            return;
        }
        const std::optional<encoding::ExistingOutput> rule = encoding::existingOutputFromText(*value);
        if (!rule) {
            fail(QStringLiteral("invalid rule '%1' for '%2'; allowed: %3").arg(printable(*value), printable(spelled), allowed));
            return;
        }
        // The rule is turned back into its standard text before it is stored. run() compares this
        // field with "number" exactly, which works only because the user's own spelling is not
        // kept.
        result_.options.existing = encoding::existingOutputText(*rule);
    }

    void setReplayGain(const QString& spelled, const std::optional<QString>& attached)
    {
        static const QString allowed = QStringLiteral("off, keep, track or album");
        const std::optional<QString> value = takeValue(attached);
        // An empty value, as in "--replaygain=", is answered as a missing mode instead of an
        // invalid one with nothing between its quotes.
        if (!value || value->isEmpty()) {
            fail(QStringLiteral("option '%1' needs a mode: %2").arg(printable(spelled), allowed));
            return;
        }
        // The mode itself is stored, not its text, so the code after the parser has no spelling to
        // deal with.
        const std::optional<encoding::ReplayGainMode> mode = encoding::replayGainModeFromText(*value);
        if (!mode) {
            fail(QStringLiteral("invalid mode '%1' for '%2'; allowed: %3").arg(printable(*value), printable(spelled), allowed));
            return;
        }
        result_.options.replayGain = *mode;
    }

    void setCoverMax(const QString& spelled, const std::optional<QString>& attached)
    {
        const std::optional<QString> value = takeValue(attached);
        if (!value || value->isEmpty()) {
            fail(QStringLiteral("option '%1' needs a number of pixels").arg(printable(spelled)));
            return;
        }
        // coverSizeFromText decides which sizes are allowed. The range in the message below is
        // typed by hand and has to change together with it.
        const std::optional<int> size = encoding::coverSizeFromText(*value);
        if (!size) {
            fail(QStringLiteral("invalid size '%1' for '%2'; allowed: 0 (every picture as it is) to 10000 pixels")
                     .arg(printable(*value), printable(spelled)));
            return;
        }
        // 0 is a real choice, every picture as it is, and differs from the option not being given.
        result_.options.coverMax = *size;
    }

    // A value that is a path or a file name: anything but empty.
    void setText(const QString& spelled, const std::optional<QString>& attached, std::optional<QString>& field,
                 const char* what)
    {
        // Shared by the options that store a text unchanged. The field stays as it was when the
        // value is absent or empty, so a field that is set holds a text that is not empty.
        const std::optional<QString> value = takeValue(attached);
        if (!value || value->isEmpty()) {
            fail(QStringLiteral("option '%1' needs %2").arg(printable(spelled), QLatin1String(what)));
            return;
        }
        field = *value;
    }

    // Has the signature that handlers() needs and only picks the field and the message for
    // setText. The value is not checked as a file, because in a plan it names a folder.
    void setEvents(const QString& spelled, const std::optional<QString>& attached)
    {
        setText(spelled, attached, result_.options.events, "a file");
    }

    // The path's form is not judged yet: --escaped may come later on the command line, so
    // checkTarget() looks at it after the walk.
    void setTarget(const QString& spelled, const std::optional<QString>& attached)
    {
        setText(spelled, attached, result_.options.target, "the MP3's path");
    }

    // Like the target, checked for being a full path only when all options are read.
    void setFrom(const QString& spelled, const std::optional<QString>& attached)
    {
        setText(spelled, attached, result_.options.from, "the MP3's path");
    }

    // A missing share and an ill-formed one get separate messages. That a shard also needs
    // --output or --beside-source is left to checkTogether(), as those options may follow this
    // one.
    void setShard(const QString& spelled, const std::optional<QString>& attached)
    {
        static const QString allowed = QStringLiteral("K/N, share K of N, 1 <= K <= N, such as 2/7");
        const std::optional<QString> value = takeValue(attached);
        if (!value) {
            fail(QStringLiteral("option '%1' needs a share: %2").arg(printable(spelled), allowed));
            return;
        }
        const std::optional<CliOptions::Shard> shard = matchShard(*value);
        if (!shard) {
            fail(QStringLiteral("invalid share '%1' for '%2'; allowed: %3").arg(printable(*value), printable(spelled), allowed));
            return;
        }
        result_.options.shard = *shard;
    }

    void setNumber(const QString& spelled, const std::optional<QString>& attached)
    {
        const std::optional<QString> value = takeValue(attached);
        bool ok = false;
        // ok turns true only when a value is there, is all digits and fits an int. The -1 is a
        // filler for the other cases: "--number x" leaves ok false, and so does a number too large
        // for an int.
        const int number = value && allDigits(*value) ? value->toInt(&ok) : -1;
        if (!ok || number < 0) {
            fail(QStringLiteral("option '%1' needs a whole number from 0").arg(printable(spelled)));
            return;
        }
        // 0 is accepted, and it is also what the field holds when the option is absent:
        // checkTogether() recognises a number by its being other than 0.
        result_.options.number = number;
    }

    // Which options it may go with is tested in run(), and for a --row record checkTarget() also
    // wants a full path.
    void setAddedFolder(const QString& spelled, const std::optional<QString>& attached)
    {
        const std::optional<QString> value = takeValue(attached);
        if (!value || value->isEmpty())
            fail(QStringLiteral("option '%1' needs a folder").arg(printable(spelled)));
        else
            result_.options.addedFolder = *value;
    }

    // Every option by its long name and its short one, if it has one: a value option's setter, or
    // a flag's field.
    struct Handler {
        // QChar() where there is no short form. That is the NUL character, which an argument from
        // a command line cannot contain, so shortOptions() does not match it by accident.
        QChar shortName;
        QString longName;
        // Empty for a flag. longOption() and shortOptions() decide by this alone whether the
        // option takes a value, so a handler needs either this or flag.
        std::function<void(const QString& spelled, const std::optional<QString>& attached)> set;
        // Points into the parser that built the table, so the table must not be used after that
        // parser is gone.
        bool* flag = nullptr;
    };

    // Builds the table that both option readers search. Its functions and pointers are tied to
    // this parser, so it is made here for each argument that holds options and is not kept in a
    // static.
    QList<Handler> handlers()
    {
        QList<Handler> all;
        for (const ValueOption& option : valueOptions()) {
            all.append({option.shortName, QLatin1String(option.longName),
                        [this, &option](const QString& spelled, const std::optional<QString>& attached) {
                            // The lambda holds a reference to the option itself. That stays valid
                            // after the loop because the element belongs to the static list in
                            // valueOptions().
                            setValue(option, spelled, attached);
                        }});
        }
        // Wraps a setter method so that it fits Handler::set. The inner lambda copies the method
        // pointer, because the parameter is gone by the time the setter is called.
        const auto setter = [this](void (Parser::*set)(const QString&, const std::optional<QString>&)) {
            return [this, set](const QString& spelled, const std::optional<QString>& attached) {
                (this->*set)(spelled, attached);
            };
        };
        CliOptions& options = result_.options;
        // Flags leave the setter empty and give the address of their field. Most of those are in
        // the options; --escaped, --help and --version use the parser's own fields, since they
        // matter only while parsing.
        all << Handler{QLatin1Char('o'), QStringLiteral("output"), setter(&Parser::setOutput)}
            << Handler{QLatin1Char('j'), QStringLiteral("jobs"), setter(&Parser::setJobs)}
            << Handler{QChar(), QStringLiteral("engine"), setter(&Parser::setEngine)}
            << Handler{QChar(), QStringLiteral("layout"), setter(&Parser::setLayout)}
            << Handler{QChar(), QStringLiteral("existing"), setter(&Parser::setExisting)}
            << Handler{QChar(), QStringLiteral("replaygain"), setter(&Parser::setReplayGain)}
            << Handler{QChar(), QStringLiteral("cover-max"), setter(&Parser::setCoverMax)}
            << Handler{QChar(), QStringLiteral("added-folder"), setter(&Parser::setAddedFolder)}
            << Handler{QChar(), QStringLiteral("events"), setter(&Parser::setEvents)}
            << Handler{QChar(), QStringLiteral("shard"), setter(&Parser::setShard)}
            << Handler{QChar(), QStringLiteral("target"), setter(&Parser::setTarget)}
            << Handler{QChar(), QStringLiteral("number"), setter(&Parser::setNumber)}
            << Handler{QChar(), QStringLiteral("from"), setter(&Parser::setFrom)}
            << Handler{QChar(), QStringLiteral("plan0"), {}, &options.planNul}
            << Handler{QChar(), QStringLiteral("verbose"), {}, &options.verbose}
            << Handler{QChar(), QStringLiteral("row"), {}, &options.row}
            << Handler{QChar(), QStringLiteral("escaped"), {}, &escaped_}
            << Handler{QChar(), QStringLiteral("summarize"), {}, &options.summarize}
            << Handler{QChar(), QStringLiteral("id3v2.4"), {}, &options.id3v24}
            << Handler{QChar(), QStringLiteral("json"), {}, &options.json}
            << Handler{QChar(), QStringLiteral("plan"), {}, &options.plan}
            << Handler{QChar(), QStringLiteral("open"), {}, &options.open}
            << Handler{QChar(), QStringLiteral("id3v2.3"), {}, &options.id3v23}
            << Handler{QChar(), QStringLiteral("beside-source"), {}, &options.besideSource}
            << Handler{QChar(), QStringLiteral("write-tag"), {}, &options.writeTag}
            << Handler{QChar(), QStringLiteral("no-provenance"), {}, &options.noProvenance}
            << Handler{QChar(), QStringLiteral("prune"), {}, &options.prune}
            << Handler{QLatin1Char('h'), QStringLiteral("help"), {}, &help_}
            << Handler{QLatin1Char('V'), QStringLiteral("version"), {}, &version_};
        return all;
    }

    // The long list of options is part of the message, so a mistyped name can be put right without
    // opening the help.
    void unknown(const QString& spelled)
    {
        fail(QStringLiteral("unknown option '%1'; options: %2").arg(printable(spelled), kOptionList));
    }

    void longOption(const QString& body)
    {
        // Only the first equals sign divides, so "--output=/a=b" is the option output with the
        // value "/a=b".
        const qsizetype equals = body.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? body : body.left(equals);
        // An absent value and an empty one are kept apart: "--output" lets takeValue() use the
        // next argument, "--output=" does not.
        const std::optional<QString> attached = equals < 0 ? std::nullopt : std::optional<QString>(body.mid(equals + 1));
        const QString spelled = QStringLiteral("--") + name;
        // Names must match whole and in case. A shortened name such as "--out" is unknown, even
        // where only one option begins that way.
        for (const Handler& handler : handlers()) {
            if (name != handler.longName)
                continue;
            if (handler.set) {
                handler.set(spelled, attached);
            } else if (attached) {
                // "--json=1" is refused instead of dropping the "1", as the user plainly expected
                // it to mean something.
                fail(QStringLiteral("option '%1' takes no value").arg(printable(spelled)));
            } else {
                *handler.flag = true;
            }
            return;
        }
        unknown(spelled);
    }

    // A cluster such as "-hV" or "-mCBR": flags may be grouped, and a value option takes the rest.
    void shortOptions(const QString& argument)
    {
        const QList<Handler> all = handlers();
        // Begins after the dash. There is at least one letter to read, since run() takes a lone
        // "-" as a file.
        for (qsizetype at = 1; at < argument.size(); ++at) {
            const QChar name = argument.at(at);
            const QString spelled = QStringLiteral("-") + name;
            const auto found = std::find_if(all.begin(), all.end(), [&](const Handler& h) { return h.shortName == name; });
            // The rest of the cluster is given up here, but flags before the unknown letter are
            // set already: "-hx" notes the mistake and still ends in the help.
            if (found == all.end())
                return unknown(spelled);
            if (!found->set) {
                *found->flag = true;
                continue;
            }
            // With "-mCBR" the letter m is found at 1 and "CBR" is its value; "-hm CBR" sets help
            // first and leaves nothing after m. An equals sign is not cut off here: "-o=dir" names
            // the folder "=dir".
            const QString rest = argument.mid(at + 1);
            // An empty rest is passed on as no value, not as an empty one, so that takeValue()
            // goes to the next argument.
            found->set(spelled, rest.isEmpty() ? std::nullopt : std::optional<QString>(rest));
            return;
        }
    }

    const QStringList& arguments_;
    // The argument being read, or, after takeValue() has used one, the value just taken.
    qsizetype index_ = 0;
    // handlers() gives out pointers into this object, so it must not be replaced as a whole while
    // a table is in use.
    CommandLine result_;
    // Noted here and not written to the action at once, because a later fail() would overwrite the
    // action.
    bool help_ = false;
    bool version_ = false;
    // Not part of the options: by the time run() returns, the names have been turned back to plain
    // ones, and nobody after the parser has to know how they were written.
    bool escaped_ = false;
};

} // namespace

// Turns the option texts into the encoder's numbers. It expects the spellings of the
// EncoderSettings tables, which setValue() ensures for all that was typed.
EncoderSettings CliOptions::encoderSettings() const
{
    EncoderSettings settings;
    // Chooses the mode only. Quality and bitrate are both filled in below whichever mode it is, so
    // a bitrate given with VBR is carried along.
    settings.isVBR = mode == EncoderSettings::kVBR;
    // A name that is not in the quality table falls back to the default without an error.
    settings.curQuality = EncoderSettings::qualityNamed(quality).value_or(EncoderSettings::kDefaultQuality);
    settings.curBitrate = bitrate.toInt();
    settings.curChannel = EncoderSettings::numberOfTitle(channels);
    settings.curSampleRate = EncoderSettings::numberOfTitle(sampleRate);
    return settings;
}

// The list must not begin with the program's name: the walk starts at its first element, and the
// name would be counted as a FILE.
CommandLine parseCommandLine(const QStringList& arguments)
{
    return Parser(arguments).run();
}

// Tests for the same control characters that escapedPath writes as escapes. A backslash does not
// count, though escapedPath doubles it, and neither do the codes 0x80 to 0x9F, which only
// printable() escapes.
bool holdsControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// The counterpart of unescapedPath, which gives back exactly the text that went in. The result
// holds no line break, tab or other control character below 0x20, nor DEL.
QString escapedPath(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Doubling the backslash is what makes the text reversible. A name with a real backslash
        // followed by n becomes "\\n" with two backslashes, while a line break becomes "\n" with
        // one. Hex codes are padded to two digits, such as "\x01", because the reader takes
        // exactly two.
        if (u == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (u == u'\n')
            escaped += QStringLiteral("\\n");
        else if (u == u'\t')
            escaped += QStringLiteral("\\t");
        else if (u == u'\r')
            escaped += QStringLiteral("\\r");
        else if (u < 0x20 || u == 0x7f)
            escaped += QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

// Reads left to right and gives nothing at all for a text with any escape it does not know, so a
// damaged record is refused and not converted under a wrong name. An empty text is valid and stays
// empty.
std::optional<QString> unescapedPath(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            plain += c;
            continue;
        }
        // Steps onto the character after the backslash. A backslash at the very end has none,
        // which makes the text invalid.
        if (++i >= text.size())
            return std::nullopt;
        const char16_t next = text.at(i).unicode();
        if (next == u'\\')
            plain += QLatin1Char('\\');
        else if (next == u'n')
            plain += QLatin1Char('\n');
        else if (next == u't')
            plain += QLatin1Char('\t');
        else if (next == u'r')
            plain += QLatin1Char('\r');
        else if (next == u'x' && i + 2 < text.size()) {
            // Both characters are tested first because toInt with base 16 would also take a blank
            // or a sign, as in "\x 1". Capital hex digits are accepted, although escapedPath
            // writes small ones.
            const auto isHex = [](QChar h) {
                return (h >= QLatin1Char('0') && h <= QLatin1Char('9')) || (h >= QLatin1Char('a') && h <= QLatin1Char('f'))
                    || (h >= QLatin1Char('A') && h <= QLatin1Char('F'));
            };
            // Only what escapedPath writes: a control character, two hex digits.
            if (!isHex(text.at(i + 1)) || !isHex(text.at(i + 2)))
                return std::nullopt;
            // For "\x1b", i stands on the x, the two characters after it are "1b" and the code is
            // 27. "\x41" would be the letter A, which escapedPath writes as itself, so it is
            // refused.
            const int code = text.mid(i + 1, 2).toInt(nullptr, 16);
            if (!(code < 0x20 || code == 0x7f))
                return std::nullopt;
            plain += QChar(code);
            // Moves to the second hex digit; the loop's own step then goes past it.
            i += 2;
        } else
            return std::nullopt;
    }
    // Reached only when every escape was understood, so callers get a whole name or none.
    return plain;
}

// One fixed text, printed as it stands. Option names, allowed values and defaults are typed out
// here, while the error messages take many of theirs from the EncoderSettings tables, so a change
// to a table or to handlers() has to be made here by hand.
QString helpText()
{
    // The compiler joins these pieces into one literal without adding anything between them, so
    // each line of the help needs its own "\n". Quotes and backslashes meant for the reader are
    // doubled up with a backslash: four in the source show as two.
    return QStringLiteral(
        "Usage: larkwave-cli [OPTION]... FILE...\n"
        "Convert audio files, and any media file ffmpeg reads, to MP3.\n"
        "\n"
        "  -m, --mode MODE          VBR or CBR (default VBR)\n"
        "  -q, --quality NAME       Highest, High, Middle or Low (default Highest; VBR)\n"
        "  -b, --bitrate BPS        8000 16000 32000 48000 64000 80000 96000 128000 160000 192000 256000 320000,\n"
        "                           also written as 128k (default 256000; CBR)\n"
        "  -c, --channels N         Auto, 1 or 2 (default Auto)\n"
        "  -r, --sample-rate HZ     Auto, 8000, 11025, 16000, 22050, 24000, 32000, 44100 or 48000 (default Auto)\n"
        "  -o, --output DIR         output folder for this run, created if missing; not stored\n"
        "                           (default: the stored \"OutputDir\", else ~/Music/Larkwave)\n"
        "  -j, --jobs N             convert N files at once, or auto for one per processor; not stored\n"
        "                           (default: the stored \"SimultaneousConversions\", else 1)\n"
        "      --engine NAME        ffmpeg, a process of the ffmpeg program per file, or builtin, FFmpeg's\n"
        "                           libraries inside larkwave-cli (faster for many short files, but a\n"
        "                           source that crashes a decoder ends the whole run); not stored\n"
        "                           (default: the stored \"Encoder\", else ffmpeg)\n"
        "      --layout LAYOUT      where each file goes below the output folder, for this run; not stored:\n"
        "                           flat (every file in it), tree (the files' places below the folders\n"
        "                           given are kept), or a template such as\n"
        "                           '{albumartist}/{album}/{track:02} {title}' (default: the stored\n"
        "                           \"OutputLayout\", else flat)\n"
        "      --existing RULE      when the output is there already: number (a new name, a (1).mp3),\n"
        "                           skip (unless the source changed, as the MP3's provenance tells)\n"
        "                           or replace; not stored (default: the stored \"ExistingOutput\",\n"
        "                           else number)\n"
        "      --prune              with skip or replace: remove the MP3s below the output folder whose\n"
        "                           source, below a folder given, is gone (default: the stored\n"
        "                           \"PruneOrphans\", else off); with --plan, show them\n"
        "      --no-provenance      write no provenance (where each MP3 came from) into the tags, for\n"
        "                           this run; not stored (default: the stored \"WriteProvenance\")\n"
        "      --beside-source      write each file in its source's folder rather than the output folder\n"
        "      --json               machine-readable events on standard output, one JSON object per line\n"
        "      --open               answer Yes to the end-of-run question (open the output folder)\n"
        "      --plan               print a record for each file a run would convert, one per line, and\n"
        "                           exit: a larkwave-cli --row command, shell-quoted, that converts that\n"
        "                           file alone as this run would, every setting written out; nothing is\n"
        "                           converted, reserved or written (see \"Beyond one machine\" below)\n"
        "      --plan0              the same, each record ended by a NUL (for parallel -0 and xargs -0)\n"
        "      --verbose            with --plan or --plan0: each record followed by a comment with the\n"
        "                           encoder's command\n"
        "      --events FILE        write the run's JSON events to FILE as well, for --summarize (in a\n"
        "                           plan: a folder in which each record writes a file of its own)\n"
        "      --shard K/N          convert share K of N of the files (every Nth, from the Kth), each\n"
        "                           named as a run of them all would name it; no stored setting is used\n"
        "      --summarize FILE...  read the event files of records or shards, print the run's summary\n"
        "                           and every failure and warning, and exit as that run would\n"
        "      --id3v2.3            write the tags as ID3v2.3, for older players, for this run; not stored\n"
        "                           (default: the stored \"ID3v2Version\", else ID3v2.4)\n"
        "      --replaygain MODE    ReplayGain 2.0 (-18 LUFS, sample peak), measured in the process: off,\n"
        "                           keep (the source's values; a track without them measured), track\n"
        "                           (every track measured) or album (every track, and each folder's\n"
        "                           albums as one); not stored (default: the stored \"ReplayGain\",\n"
        "                           else keep)\n"
        "      --cover-max PIXELS   scale each picture larger than PIXELS on its longer side down to it, as\n"
        "                           a JPEG, for car stereos and older players; 0 keeps every picture as it\n"
        "                           is; not stored (default: the stored \"CoverMaxSize\", else 0)\n"
        "      --id3v2.4            write the tags as ID3v2.4 for this run, whatever is stored\n"
        "      --write-tag SOURCE MP3\n"
        "                           write SOURCE's tags and pictures into MP3 (replacing its tag) and exit;\n"
        "                           its provenance records -m, -q, -b, -c and -r as the MP3's settings\n"
        "      --added-folder DIR   with --write-tag or --row: the source was added through DIR\n"
        "      --row                convert the one FILE as a record of a plan says, taking no stored\n"
        "                           setting; with the record's own parts:\n"
        "      --target MP3         the MP3 the plan named, before its number\n"
        "      --number N           the number the plan gave it: \"a (2).mp3\" for a.mp3 and 2\n"
        "      --from MP3           the row's MP3 under an old name: moved to the target when its\n"
        "                           audio is up to date, else removed once the new one is there\n"
        "      --escaped            the record's names are written with \\\\, \\n, \\t, \\r and \\xHH escapes\n"
        "  -h, --help               show this help and exit\n"
        "  -V, --version            show the version and exit\n"
        "\n"
        "Option values are matched without regard to case. Each FILE is added in the order given;\n"
        "a relative path is taken from the working directory; a folder adds the files inside it.\n"
        "Each file starts converting, in its turn, as soon as it is added (all are added first\n"
        "with a template naming {disc}, and with --replaygain album).\n"
        "A file whose duration cannot be read is not added, and is reported on standard error; a\n"
        "folder's files that are not audio or video are skipped and counted.\n"
        "\n"
        "On a terminal the rows' progress is shown live; otherwise one line per row as it ends, a\n"
        "failed row with its reason (\"Failed      /in/x.wav: No space left on device\"), then a\n"
        "summary. With --json, one event per line:\n"
        "  {\"event\":\"added\",\"row\":0,\"fileName\":\"/in/a.wav\",\"fileTitle\":\"a.wav\",\"duration\":225}\n"
        "  {\"event\":\"notAdded\",\"fileName\":\"/in/x.txt\",\"reason\":\"noDuration\"}\n"
        "  {\"event\":\"skipped\",\"folder\":\"/in/Album\",\"count\":2}\n"
        "  {\"event\":\"status\",\"row\":0,\"fileName\":\"/in/a.wav\",\"status\":\"41%\"}\n"
        "  {\"event\":\"status\",\"row\":1,\"fileName\":\"/in/x.wav\",\"status\":\"Failed\",\"reason\":\"stopped\"}\n"
        "  {\"event\":\"finished\",\"outputDir\":\"/out\",\"successful\":2,\"failed\":1,\"skipped\":0,\n"
        "   \"rows\":[{\"fileName\":\"/in/a.wav\",\"status\":\"Successful\"}, ...]}\n"
        "A Failed row may carry \"reason\", a Successful one \"warning\"; a Skipped row (already\n"
        "converted, with --existing skip) has the reason \"already converted\", or \"another run\n"
        "is converting it\" when another Larkwave is writing that MP3 at that moment.\n"
        "\n"
        "Template fields: {title} {artist} {albumartist} {album} {track} {disc} {year} {genre}\n"
        "{name} (the source's name) {folder} (its folders below the folder given); {track:02} pads\n"
        "a number. Missing tags fall back: {albumartist} to {artist} to \"Unknown Artist\", {album}\n"
        "to \"Unknown Album\", {title} to {name}. Names are made safe for FAT and exFAT cards.\n"
        "\n"
        "Beyond one machine: each record of --plan converts its file whole (the hidden partial file,\n"
        "the encoder, the tag, the rename the --existing rule allows, the warnings), so records can be\n"
        "run anywhere, in any order, more than once; a record never spans two lines. --shard K/N runs\n"
        "share K of a batch, for cluster arrays. Each can write --events; --summarize reads them all.\n"
        "\n"
        "SIGINT (Ctrl-C), SIGTERM or SIGHUP stops the run: the rows being converted fail, their\n"
        "partial output is removed and later rows are not converted; then the summary. A second\n"
        "SIGINT ends at once. Ctrl-Z (SIGTSTP) holds the encoders and stops larkwave-cli; fg or bg\n"
        "lets them go on, each file as it would have been.\n"
        "\n"
        "Exit status: 0 every file added and converted (or skipped); 1 some file not added or some\n"
        "row Failed; 2 usage error; 130 interrupted.\n");
}

QString versionText()
{
    // The version is joined to the text around it by the compiler, so the build must define
    // LARKWAVE_VERSION as a quoted string, not as bare digits.
    return QStringLiteral("larkwave-cli " LARKWAVE_VERSION "\n");
}

} // namespace cli
