// The conversion list: cells by column, removal of the selected rows, the duplicate test.
#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Checks the controller's conversion list through fake roles: what a removal leaves, when a path
// counts as a duplicate, what each column shows and how a bad row index is refused. The tests add
// entries through the wired controller, call it as the table view would, and read the result from
// the list or from what the fake table recorded. The status texts are checked at the end on
// entries of their own, with no controller.
class ConversionListTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    test::WiredController c{false};

    void fill(const QStringList& paths)
    {
        for (const QString& path : paths)
            c.addEntry(path, 60);
    }
};

TEST_F(ConversionListTest, RemoveFilesTakesExactlyTheSelectedRows)
{
    struct Case {
        const char* name;
        QSet<int> selected;
        QStringList left;
    };
    const Case cases[] = {
        {"rows 1 and 3 of five", {1, 3}, {"/m/A", "/m/C", "/m/E"}},
        {"all rows", {0, 1, 2, 3, 4}, {}},
        {"no row", {}, {"/m/A", "/m/B", "/m/C", "/m/D", "/m/E"}},
        {"first and last", {0, 4}, {"/m/B", "/m/C", "/m/D"}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        // The cases share one controller, so each starts by emptying the list the last one left.
        c->arrayData.clear();
        fill({"/m/A", "/m/B", "/m/C", "/m/D", "/m/E"});
        // Rows count from 0, so {1, 3} selects /m/B and /m/D and leaves A, C and E.
        c.tableView.selected = cs.selected;
        // The fake's counter runs on through all cases, so only the difference tells what this
        // removal did.
        const int reloadsBefore = c.tableView.reloads;

        c->RemoveFiles();

        EXPECT_EQ(c.fileNames(), cs.left);
        // A selection kept after the removal would point at other rows, or past the end: index 3
        // no longer exists once five rows have become three.
        EXPECT_TRUE(c.tableView.selected.isEmpty());
        // One redraw is expected however many rows go, even when none does.
        EXPECT_EQ(c.tableView.reloads, reloadsBefore + 1);
        EXPECT_EQ(c.tableView.rows, cs.left.size());
    }
}

TEST_F(ConversionListTest, DuplicateTestComparesWholePathsExactly)
{
    EXPECT_FALSE(c->isFileinList("/Music/a.wav")) << "empty list";
    fill({"/Music/a.wav"});
    EXPECT_TRUE(c->isFileinList("/Music/a.wav"));
    EXPECT_FALSE(c->isFileinList("/Music/A.wav")) << "letter case counts";
    EXPECT_FALSE(c->isFileinList("/Music//a.wav")) << "a doubled slash is another text";
    EXPECT_FALSE(c->isFileinList("/Music/./a.wav")) << "no resolving";
    // The composed letter is the single code point U+00E9. Form D splits it into e and U+0301,
    // which looks the same but is a different text.
    const QString composed = QString::fromUtf8("/Music/\u00e9.wav");
    fill({composed});
    EXPECT_TRUE(c->isFileinList(composed));
    EXPECT_FALSE(c->isFileinList(composed.normalized(QString::NormalizationForm_D))) << "no Unicode normalisation";
}

TEST_F(ConversionListTest, CellsAreTheEntrysValueUnderTheColumnIdentifier)
{
    fill({"/in/Song One.flac"});
    const FileEntryPtr entry = c->arrayData.first();
    auto cell = [&](const char* column) { return c->objectValueForTableColumn(c.tableView, column, 0); };

    EXPECT_EQ(c->numberOfRowsInTableView(c.tableView), 1);
    EXPECT_EQ(cell("fileTitle").toString(), "Song One.flac");
    EXPECT_EQ(cell("fileName").toString(), "/in/Song One.flac");
    // The cell must hand out the entry's own item, the same pointer and not an equal copy.
    EXPECT_EQ(cell("Item").value<std::shared_ptr<ItemFile>>(), entry->item());
    EXPECT_FALSE(cell("status").isValid()) << "no run yet";
    EXPECT_FALSE(cell("Duration").isValid()) << "no such key";

    // An empty status is still a status: the cell turns from an invalid value into a valid, empty
    // text.
    entry->setRowStatus(RowStatus{});
    EXPECT_EQ(cell("status").toString(), "");
    EXPECT_TRUE(cell("status").isValid());
    entry->setRowStatus(RowStatus::successful());
    EXPECT_EQ(cell("status").toString(), "Successful");
}

TEST_F(ConversionListTest, ARowOutsideTheListFailsLoudly)
{
    fill({"/in/a.wav"});
    // With one row only index 0 is valid, so these are just below the range, just past its end and
    // far outside.
    for (int row : {-1, 1, 1000}) {
        SCOPED_TRACE(row);
        try {
            c->objectValueForTableColumn(c.tableView, "fileName", row);
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(),
                         "Invalid parameter not satisfying: rowIndex >= 0 && rowIndex < [arrayData count]");
        }
    }
}

} // namespace

namespace {

TEST(RowStatusTest, TheStatusColumnShowsOnlyTheStateAndPercentage)
{
    // Reasons and warnings stay out of the text, and a percentage above 100 is shown as it comes,
    // not capped.
    const struct {
        RowStatus status;
        const char* text;
    } cases[] = {
        {RowStatus{}, ""},
        {RowStatus::converting(41), "41%"},
        {RowStatus::converting(104), "104%"},
        {RowStatus::successful("Header missing"), "Successful"},
        {RowStatus::failed("No space left on device"), "Failed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status.text(), QString::fromUtf8(c.text));
        // The status does not depend on the item, so the entry is made without one.
        FileEntry entry("/in/a.wav", nullptr);
        entry.setRowStatus(c.status);
        EXPECT_EQ(entry.value(FileEntry::kStatus).toString(), QString::fromUtf8(c.text)) << "the cell is the text";
        EXPECT_EQ(entry.rowStatus(), c.status) << "the reason stays with the row";
    }
}

} // namespace
