// Layouts: the setting read, templates filled from tags with their fallbacks, names a FAT card takes.
#include "encoding/naming/OutputLayout.h"
#include "encoding/naming/OutputReservation.h"

#include <gtest/gtest.h>

namespace {

using namespace encoding;

// Blanks around the word and its case are ignored, and empty text means Flat. Text that matches
// neither word becomes a template, so "trees" gives Template and not an error; refusing a template
// that names no field is left to templateProblem. Each layout must also survive text() followed by
// fromText().
TEST(OutputLayoutTest, TheSettingIsFlatTreeOrATemplate)
{
    const struct {
        const char* text;
        OutputLayout::Kind kind;
    } cases[] = {
        {"", OutputLayout::Kind::Flat},
        {"  ", OutputLayout::Kind::Flat},
        {"flat", OutputLayout::Kind::Flat},
        {"Tree", OutputLayout::Kind::Tree},
        {" TREE ", OutputLayout::Kind::Tree},
        {"{album}/{title}", OutputLayout::Kind::Template},
        {"trees", OutputLayout::Kind::Template},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const OutputLayout layout = OutputLayout::fromText(c.text);
        EXPECT_EQ(layout.kind, c.kind);
        EXPECT_EQ(OutputLayout::fromText(layout.text()), layout) << "what is stored reads back the same";
    }
    EXPECT_EQ(OutputLayout::fromText("{album}/{title}").pattern, "{album}/{title}");
}

// An empty result means the template can be used; otherwise the result is a message that quotes
// the offending part. Most refusals are matched by their beginning only, so the rest of the
// wording can change without touching this test.
TEST(OutputLayoutTest, ATemplateWithAnUnknownFieldOrNoneIsRefused)
{
    EXPECT_EQ(templateProblem("{albumartist}/{album}/{track:02} {title}"), "");
    EXPECT_EQ(templateProblem("{Artist} - {TITLE}"), "") << "field names in any case";
    EXPECT_EQ(templateProblem("{folder}/{disc:03}-{name} {year} {genre} {artist}"), "");
    EXPECT_TRUE(templateProblem("{albumartst}/{title}").startsWith("unknown field {albumartst}"));
    // The message quotes the field together with its padding. The name "track" is known here, and
    // it is the missing zero in ":2" that makes the whole field unknown.
    EXPECT_TRUE(templateProblem("{track:2}").startsWith("unknown field {track:2}")) << "padding is :0N";
    EXPECT_TRUE(templateProblem("tre").startsWith("the template names no field"));
    EXPECT_EQ(templateProblem("{artist} x {tit"), "no } closes {tit") << "half a field is never taken for text";
}

// A default TemplateCheck means there is nothing to report; otherwise it holds the kind of problem
// and the text it concerns. An open brace outranks an unknown field even when it comes later:
// "{nope} {title" reports "{title" as open and says nothing yet of "{nope}". Brackets around a
// field are accepted as part of the template.
TEST(OutputLayoutTest, ATemplateIsCheckedAsItIsTyped)
{
    using Problem = TemplateCheck::Problem;
    const struct {
        const char* typed;
        TemplateCheck check;
    } cases[] = {
        {"{", {Problem::OpenBrace, "{"}},
        {"{artist} x {tit", {Problem::OpenBrace, "{tit"}},
        {"{artist} x {tit}", {Problem::UnknownField, "{tit}"}},
        {"{artist} x {title}", {}},
        {"{artist} x {title} {", {Problem::OpenBrace, "{"}},
        {"{nope} {title", {Problem::OpenBrace, "{title"}},
        {"x", {Problem::NoField, {}}},
        {"{artist}/[{disc}-]{title}", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkTemplate(c.typed), c.check) << c.typed;
}

// Each refused character becomes one underscore, with no merging of neighbours, so "*Black*?"
// turns into "_Black__". Dots at the start and dots and blanks at the end are removed instead. A
// name made only of dots therefore comes back empty, and whoever uses the result must be ready for
// that.
TEST(OutputLayoutTest, NamesAreMadeSafeForFatAndExfat)
{
    // The control character literal is split into pieces because a hex escape takes in as many hex
    // digits as follow it: unsplit, "\x7f" and the "d" after it would be read as one escape. The
    // bytes c2 85 are the UTF-8 form of one control character, U+0085, so they give a single
    // underscore.
    const struct {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"refused characters", R"(AC/DC: "Back" <in> *Black*? a\b|c)", "AC_DC_ _Back_ _in_ _Black__ a_b_c"},
        {"control characters", QString::fromUtf8("a\tb\nc\x7f" "d\xc2\x85" "e"), "a_b_c_d_e"},
        {"trailing dots and spaces", "Who Are You?. . ", "Who Are You_"},
        {"leading dots would hide it", "...And Justice for All", "And Justice for All"},
        {"nothing but dots", "..", ""},
        {"non-ASCII kept", QString::fromUtf8("Björk – Jóga 東京"), QString::fromUtf8("Björk – Jóga 東京")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safeSegment(c.in), c.out);
    }
}

// The limit counts UTF-8 bytes, not QChars. For example, 86 characters of three bytes make 258
// bytes, so one has to go and 85 remain, exactly 255 bytes.
TEST(OutputLayoutTest, ALongSegmentIsCutToWholeCharactersWithin255Bytes)
{
    // The last case has 254 letters, two blanks and a "b", 257 bytes in all. Cutting at 255 leaves
    // a blank at the end, so trailing blanks must be removed after the cut as well; 254 letters
    // remain.
    const struct {
        const char* name;
        QString in;
    } cases[] = {
        {"ASCII", QString(300, 'a')},
        {"two-byte", QString(200, QChar(0x00e9))},
        {"three-byte, one over", QString(86, QChar(0x4e00))},
        {"four-byte", QString::fromUtf8("\xf0\x9f\x8e\xb5").repeated(70)},
        {"a blank at the cut", QString(254, 'a') + "  b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString safe = safeSegment(c.in);
        EXPECT_LE(safe.toUtf8().size(), 255);
        // The lower bound catches a cut that removes more than it must. The four-byte case comes
        // closest to it: 63 characters make 252 bytes, and a 64th would make 256.
        EXPECT_GT(safe.toUtf8().size(), 250);
        EXPECT_TRUE(c.in.startsWith(safe));
        // A four-byte character takes two QChars, a surrogate pair. Half a pair has no valid UTF-8
        // form, so it would not come back the same from this round trip.
        EXPECT_EQ(QString::fromUtf8(safe.toUtf8()), safe) << "whole characters only";
        EXPECT_FALSE(safe.endsWith(' '));
    }
}

// Builds a TagMap from pairs of key and UTF-8 value. A key given twice collects both values
// instead of keeping the last one, which is how the case with artists "A" and "B" gets its list.
TagMap tags(std::initializer_list<std::pair<const char*, const char*>> values)
{
    TagMap map;
    for (const auto& [key, value] : values)
        map[QLatin1String(key)] << QString::fromUtf8(value);
    return map;
}

// expandTemplate returns the path in pieces: folders first, the file name without extension last.
// Slashes of the template separate pieces, while a slash inside an ordinary tag becomes an
// underscore, so "AC/DC" stays one folder. {folder} is the exception whose slashes do make levels.
// Empty folder pieces are dropped, and an empty file name is replaced by the source's name.
TEST(OutputLayoutTest, ATemplateIsFilledFromTheTagsWithFallbacks)
{
    // Several values here need cutting before use: "1/11" gives track 1, padded to "01", "1/2"
    // gives disc 1, and the date gives only its year, 1993.
    const TagMap full = tags({{"TITLE", "Human Behaviour"}, {"ARTIST", "Björk"}, {"ALBUMARTIST", "Björk"},
                              {"ALBUM", "Debut"}, {"TRACKNUMBER", "1/11"}, {"DISCNUMBER", "1/2"},
                              {"DATE", "1993-07-05"}, {"GENRE", "Pop"}});
    // The source's name in these cases is "01 intro", so an expected "01 intro" comes from that
    // name and not from a padded track number. With no tags, "{track:02} {title}" has an empty
    // track, the blank after it is trimmed, and the title falls back to "01 intro". In
    // "../{album}/.." with an album of "..", all three pieces end up empty, which leaves the
    // source's name alone.
    const struct {
        const char* name;
        const char* pattern;
        TagMap tags;
        QString folder;
        QStringList segments;
    } cases[] = {
        {"every field", "{albumartist}/{year} {album}/{disc}-{track:02} {title} ({genre}, {artist})", full, "",
         {"Björk", "1993 Debut", "1-01 Human Behaviour (Pop, Björk)"}},
        {"padding \"3/10\"", "{track:03}", tags({{"TRACKNUMBER", "3/10"}}), "", {"003"}},
        {"a track that is no number stays", "{track:02}", tags({{"TRACKNUMBER", "A1"}}), "", {"A1"}},
        {"no tags at all", "{albumartist}/{album}/{track:02} {title}", {}, "",
         {"Unknown Artist", "Unknown Album", "01 intro"}},
        {"album artist falls back to the artist", "{albumartist}", tags({{"ARTIST", "Sia"}}), "", {"Sia"}},
        {"artist falls back to the album artist", "{artist}", tags({{"ALBUMARTIST", "Various"}}), "", {"Various"}},
        {"a blank tag is missing", "{title}", tags({{"TITLE", "  "}}), "", {"01 intro"}},
        {"several values joined", "{artist}", tags({{"ARTIST", "A"}, {"ARTIST", "B"}}), "", {"A, B"}},
        {"a slash in a tag makes no folder", "{album}/{title}", tags({{"ALBUM", "AC/DC"}, {"TITLE", "Side A: 1/2"}}),
         "", {"AC_DC", "Side A_ 1_2"}},
        {"an empty folder segment is left out", "{genre}/{album}/{title}", tags({{"ALBUM", "X"}}), "",
         {"X", "01 intro"}},
        {"an empty name falls back to the source's", "{genre}", {}, "", {"01 intro"}},
        {"the folder keeps its folders", "{folder}/{name}", {}, "Björk/Debut: Live", {"Björk", "Debut_ Live", "01 intro"}},
        {"no folder, no level", "{folder}/{name}", {}, "", {"01 intro"}},
        {"slashes of the template itself", "/{album}//{title}/", tags({{"ALBUM", "X"}}), "", {"X", "01 intro"}},
        {"dots cannot climb", "../{album}/..", tags({{"ALBUM", ".."}}), "", {"01 intro"}},
        {"an unknown field is text", "{mood} {title}", {}, "", {"{mood} 01 intro"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expandTemplate(c.pattern, {c.tags, "01 intro", c.folder}), c.segments);
    }
}

// A part in square brackets appears only if each field directly inside it has a value from the
// tags; a fallback such as "Unknown Artist" does not count. Parts are judged from the inside out:
// in "[ ({genre}[, {year}])]" a missing year removes only the inner part and leaves " (Pop)".
// Brackets that hold no field, or have no partner, are printed as they stand.
TEST(OutputLayoutTest, OptionalPartsOneDiscAlbumsAndCompilations)
{
    // The bracketed disc shows only when there is more than one disc to tell apart. "1/2" gives
    // "1-01 Intro" because the total is 2, and "2" needs no total, while "1/1" and a bare "1" give
    // "01 Intro". The bare "1" returns as "1-01 Intro" once otherDiscs is set.
    const char* const player = "{albumartist}/{album}/[{disc}-]{track:02} {title}";
    // The cases also fix the order in which {albumartist} is found: the ALBUMARTIST tag, then
    // "Various Artists" if COMPILATION is "1", then the ARTIST tag, then "Unknown Artist". A
    // COMPILATION of "0" counts as no compilation, so the artist "Sia" is used.
    const struct {
        const char* name;
        const char* pattern;
        TagMap tags;
        bool otherDiscs;
        QStringList segments;
    } cases[] = {
        {"a disc of two", player, tags({{"ALBUM", "A"}, {"DISCNUMBER", "2/2"}, {"TRACKNUMBER", "1"}, {"TITLE", "Intro"}}),
         false, {"Unknown Artist", "A", "2-01 Intro"}},
        {"the first disc of two, its total kept apart and folded", player,
         tags({{"ALBUM", "A"}, {"DISCNUMBER", "1/2"}, {"TRACKNUMBER", "1"}, {"TITLE", "Intro"}}), false,
         {"Unknown Artist", "A", "1-01 Intro"}},
        {"one disc of one", player, tags({{"ALBUM", "A"}, {"DISCNUMBER", "1/1"}, {"TRACKNUMBER", "1"}, {"TITLE", "Intro"}}),
         false, {"Unknown Artist", "A", "01 Intro"}},
        {"disc 1 with no total, alone in the run", player,
         tags({{"ALBUM", "A"}, {"DISCNUMBER", "1"}, {"TRACKNUMBER", "1"}, {"TITLE", "Intro"}}), false,
         {"Unknown Artist", "A", "01 Intro"}},
        {"disc 1 with no total, disc 2 in the run", player,
         tags({{"ALBUM", "A"}, {"DISCNUMBER", "1"}, {"TRACKNUMBER", "1"}, {"TITLE", "Intro"}}), true,
         {"Unknown Artist", "A", "1-01 Intro"}},
        {"disc 2 says there are two", player, tags({{"DISCNUMBER", "2"}, {"TRACKNUMBER", "1"}, {"TITLE", "Intro"}}), false,
         {"Unknown Artist", "Unknown Album", "2-01 Intro"}},
        {"no disc tag", player, tags({{"TRACKNUMBER", "7"}, {"TITLE", "Song"}}), false,
         {"Unknown Artist", "Unknown Album", "07 Song"}},
        {"a compilation without an album artist", player,
         tags({{"ARTIST", "Sia"}, {"ALBUM", "Hits"}, {"COMPILATION", "1"}, {"TRACKNUMBER", "3"}, {"TITLE", "X"}}), false,
         {"Various Artists", "Hits", "03 X"}},
        {"a compilation's own album artist wins", "{albumartist}",
         tags({{"ARTIST", "Sia"}, {"ALBUMARTIST", "DJ"}, {"COMPILATION", "1"}}), false, {"DJ"}},
        {"no compilation: the artist", "{albumartist}", tags({{"ARTIST", "Sia"}, {"COMPILATION", "0"}}), false, {"Sia"}},
        {"a stand-in counts as empty", "[{artist} - ]{title}", tags({{"TITLE", "T"}}), false, {"T"}},
        {"every field inside must have a tag", "{title}[ ({year}, {genre})]", tags({{"TITLE", "T"}, {"DATE", "1999"}}),
         false, {"T"}},
        {"nested: the outer part stays", "{title}[ ({genre}[, {year}])]", tags({{"TITLE", "T"}, {"GENRE", "Pop"}}), false,
         {"T (Pop)"}},
        {"an optional folder", "[{genre}/]{title}", tags({{"TITLE", "T"}, {"GENRE", "Pop"}}), false, {"Pop", "T"}},
        {"an optional folder left out", "[{genre}/]{title}", tags({{"TITLE", "T"}}), false, {"T"}},
        {"brackets without a field are text", "{title} [Live]", tags({{"TITLE", "T"}}), false, {"T [Live]"}},
        {"a bracket left open is text", "{title} [{year}", tags({{"TITLE", "T"}}), false, {"T ["}},
        {"a bracket never opened is text", "{title}] x", tags({{"TITLE", "T"}}), false, {"T] x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expandTemplate(c.pattern, {c.tags, "01 intro", "", c.otherDiscs}), c.segments);
    }
    // A field is found whatever its case and padding and also inside brackets, but only by its
    // whole name: "{discs}" does not count as "disc".
    EXPECT_TRUE(templateNames(player, "disc"));
    EXPECT_TRUE(templateNames("{DISC:02}", "disc"));
    EXPECT_FALSE(templateNames("{album}/{discs} {title}", "disc"));
}

// The result holds one flag for each row, in the order of the rows. Both rows of a two-disc album
// get true, not just the second, since a bare disc 1 is the one that cannot tell by itself that it
// has a sibling.
TEST(OutputLayoutTest, AnAlbumHasOtherDiscsWhenTheRunHoldsAnotherDiscOfIt)
{
    // Each line holds a pair of rows that differs in one respect. "Two" and " two " are the same
    // album with discs 1 and 2, so both are true. "One" has disc 1 and a row without a disc, which
    // also counts as 1, so there is no second disc. The last two pairs do have different discs but
    // no album in common.
    const QList<TagMap> rows{
        tags({{"ALBUM", "Two"}, {"DISCNUMBER", "1"}}),           tags({{"ALBUM", " two "}, {"DISCNUMBER", "2"}}),
        tags({{"ALBUM", "One"}, {"DISCNUMBER", "1"}}),           tags({{"ALBUM", "One"}}),
        tags({{"ALBUM", "Same name"}, {"ALBUMARTIST", "X"}}),     tags({{"ALBUM", "Same name"}, {"ALBUMARTIST", "Y"}, {"DISCNUMBER", "2"}}),
        tags({{"DISCNUMBER", "1"}}),                             tags({{"DISCNUMBER", "2"}}),
    };
    EXPECT_EQ(otherDiscs(rows), (QList<bool>{true, true, false, false, false, false, false, false}))
        << "the same album in any case; no disc tag is disc 1; another album artist is another album; no album, no album";
}

// The result is empty when there is nothing to rebuild: the file lies directly in the added
// folder, no folder was added, or the file lies elsewhere. Paths are cleaned before they are
// compared, so "/m/./FLAC" matches "/m/FLAC". Whole folder names must match: "/m/FLACS" begins
// with the same letters as "/m/FLAC" but is not below it.
TEST(OutputLayoutTest, TheRelativeFolderIsWhatLiesBelowTheAddedFolder)
{
    const struct {
        const char* source;
        const char* folder;
        const char* relative;
    } cases[] = {
        {"/m/FLAC/Björk/Debut/01.flac", "/m/FLAC", "Björk/Debut"},
        {"/m/FLAC/Björk/Debut/01.flac", "/m/FLAC/", "Björk/Debut"},
        {"/m/FLAC/01.flac", "/m/FLAC", ""},
        {"/m/FLAC/01.flac", "", ""},
        {"/m/./FLAC/a/01.flac", "/m/FLAC", "a"},
        {"/elsewhere/01.flac", "/m/FLAC", ""},
        {"/m/FLACS/a/01.flac", "/m/FLAC", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(relativeFolder({QString::fromUtf8(c.source), c.folder}), QString::fromUtf8(c.relative));
    }
}

// A target is a folder and a name without extension. When outputs go beside their sources, the
// source's own folder takes the place of "/out"; a tree then adds no levels, because that folder
// already lies in the tree, while a template still builds its folders below it.
TEST(OutputLayoutTest, ARowsTargetFollowsTheLayoutAndTheRoot)
{
    // The colon and question mark in this name show which layouts rewrite it: flat passes "01:
    // Human?" through unchanged, and tree turns it into "01_ Human_", even beside the source.
    const RowPlace inTree{QString::fromUtf8("/m/FLAC/Björk/Debut/01: Human?.flac"), "/m/FLAC"};
    // An empty second field means the file was added by itself, so a tree has no levels to rebuild
    // and the file lands directly in "/out". Only the last extension is dropped, which leaves
    // "a.b".
    const RowPlace byItself{"/m/loose/a.b.wav", ""};
    const TagMap tagged = tags({{"ALBUMARTIST", "Björk"}, {"ALBUM", "Debut"}, {"TITLE", "Human"}, {"TRACKNUMBER", "1"}});
    const OutputLayout tree{OutputLayout::Kind::Tree, {}};
    const OutputLayout byTags{OutputLayout::Kind::Template, "{albumartist}/{album}/{track:02} {title}"};
    const struct {
        const char* name;
        RowPlace row;
        OutputLayout layout;
        bool beside;
        RowTarget target;
    } cases[] = {
        {"flat keeps the source's name as it is", inTree, {}, false, {"/out", "01: Human?"}},
        {"tree", inTree, tree, false, {QString::fromUtf8("/out/Björk/Debut"), "01_ Human_"}},
        {"tree, a file added itself", byItself, tree, false, {"/out", "a.b"}},
        {"template", inTree, byTags, false, {QString::fromUtf8("/out/Björk/Debut"), "01 Human"}},
        {"beside the source, flat", byItself, {}, true, {"/m/loose", "a.b"}},
        {"beside the source, tree adds nothing", inTree, tree, true, {QString::fromUtf8("/m/FLAC/Björk/Debut"), "01_ Human_"}},
        {"beside the source, template below it", byItself, byTags, true,
         {QString::fromUtf8("/m/loose/Björk/Debut"), "01 Human"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowTarget(c.row, c.layout, "/out", c.beside, tagged), c.target);
    }
}

// Next means try another name, and Busy means another run holds this one. A held name gives Next
// under Number and Replace but Busy under Skip, which would otherwise convert the same source
// twice under two names. An up-to-date file is skipped even while held. A folder in the way, or
// the source itself, leads to Next whatever the times say.
TEST(OutputLayoutTest, TheExistingRuleDecidesEachName)
{
    using At = NameState::At;
    // The output's time is compared with this one: 2000 and 1000 are both new enough to skip, and
    // 999 is the first value old enough to replace.
    constexpr qint64 source = 1000;
    const struct {
        const char* name;
        ExistingOutput rule;
        NameState state;
        std::optional<qint64> sourceModified;
        NameDecision decision;
    } cases[] = {
        {"a free name is written, whatever the rule", ExistingOutput::Skip, {}, source, NameDecision::Write},
        {"a partial file holds the name", ExistingOutput::Replace, {At::Nothing, 0, false, true}, source, NameDecision::Next},
        {"a folder is never replaced", ExistingOutput::Replace, {At::Other, 0, false, false}, source, NameDecision::Next},
        {"number moves on", ExistingOutput::Number, {At::File, 2000, false, false}, source, NameDecision::Next},
        {"skip an output newer than its source", ExistingOutput::Skip, {At::File, 2000, false, false}, source, NameDecision::Skip},
        {"skip one just as old", ExistingOutput::Skip, {At::File, 1000, false, false}, source, NameDecision::Skip},
        {"skip an up-to-date file another run writes again", ExistingOutput::Skip, {At::File, 2000, false, true}, source, NameDecision::Skip},
        {"skip leaves a name another run is writing to it", ExistingOutput::Skip, {At::Nothing, 0, false, true}, source, NameDecision::Busy},
        {"number takes the next instead", ExistingOutput::Number, {At::Nothing, 0, false, true}, source, NameDecision::Next},
        {"a newer source replaces", ExistingOutput::Skip, {At::File, 999, false, false}, source, NameDecision::Replace},
        {"unless another run replaces it already", ExistingOutput::Skip, {At::File, 999, false, true}, source, NameDecision::Busy},
        {"an unreadable source is converted, not skipped", ExistingOutput::Skip, {At::File, 2000, false, false}, std::nullopt, NameDecision::Replace},
        {"replace", ExistingOutput::Replace, {At::File, 2000, false, false}, source, NameDecision::Replace},
        {"replace while another run writes it", ExistingOutput::Replace, {At::File, 2000, false, true}, source, NameDecision::Next},
        {"the source itself is never replaced", ExistingOutput::Replace, {At::File, 1000, true, false}, source, NameDecision::Next},
        {"nor skipped as its own output", ExistingOutput::Skip, {At::File, 1000, true, false}, source, NameDecision::Next},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The time in FileFacts is counted in units a million times finer than the one in
        // NameState, so 1000 becomes 1000000000 here. Without the factor, the case "just as old"
        // would not compare equal times. Missing facts stand for a source that could not be read;
        // its age is then unknown, and Skip replaces the output.
        encoding::SourceCheck check({"/in/a.flac", {}}, {}, c.sourceModified ? std::optional<encoding::FileFacts>({1, *c.sourceModified * 1000000, 0}) : std::nullopt);
        EXPECT_EQ(decideName(c.rule, c.state, check), c.decision);
    }
    for (const char* text : {"number", "Skip", " REPLACE "})
        EXPECT_TRUE(existingOutputFromText(text)) << text;
    // An unknown word gives no rule at all, not a default one, so the caller can tell a wrong
    // setting from a valid one.
    EXPECT_FALSE(existingOutputFromText("overwrite"));
}

// Names are tried in order: "a.mp3", "a (1).mp3", "a (2).mp3". A claimed name is passed over
// before the rule is asked; for the others the rule decides, and any answer but Next ends the
// search. Under Number both files on disk are passed over, and "a (2).mp3" is written.
TEST(OutputLayoutTest, ARowTakesTheFirstNameNoEarlierRowClaimedAndTheRuleAccepts)
{
    // On disk: a.mp3 (up to date), a (1).mp3 (old); claimed by an earlier row of the run: a.mp3.
    const QMap<QString, NameState> disk{{"/out/a.mp3", {NameState::At::File, 2000, false, false}},
                                        {"/out/a (1).mp3", {NameState::At::File, 10, false, false}}};
    // A name not in the map gives a default NameState, meaning nothing is there, so the search
    // ends at the first such name at the latest.
    const auto stateOf = [&](const QString& name) { return disk.value(name); };
    const auto none = [](const QString&) { return false; };
    // Only the exact path counts as claimed, so "a (1).mp3" stays open to the row. Under Skip the
    // row then reaches that older file and replaces it, although the up-to-date "a.mp3" would have
    // been skipped.
    const auto first = [](const QString& name) { return name == "/out/a.mp3"; };
    const struct {
        const char* name;
        ExistingOutput rule;
        std::function<bool(const QString&)> claimed;
        QString path;
        NameDecision decision;
    } cases[] = {
        {"number", ExistingOutput::Number, none, "/out/a (2).mp3", NameDecision::Write},
        {"skip", ExistingOutput::Skip, none, "/out/a.mp3", NameDecision::Skip},
        {"skip, the name claimed: the next is old", ExistingOutput::Skip, first, "/out/a (1).mp3", NameDecision::Replace},
        {"replace", ExistingOutput::Replace, none, "/out/a.mp3", NameDecision::Replace},
        {"number, the name claimed", ExistingOutput::Number, first, "/out/a (2).mp3", NameDecision::Write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This time equals 1000 in the units of the map above. It falls between the two files, so
        // "a.mp3" at 2000 is up to date and "a (1).mp3" at 10 is old.
        encoding::SourceCheck check({"/in/a.flac", {}}, {}, encoding::FileFacts{1, 1000000000, 0});
        const OutputChoice choice = chooseOutput("/out", "a", c.rule, check, c.claimed, stateOf);
        EXPECT_EQ(choice.outputPath, c.path);
        EXPECT_EQ(choice.decision, c.decision);
    }
}

} // namespace
