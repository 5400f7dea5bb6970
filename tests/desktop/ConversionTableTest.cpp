// The list on the real table view: its cells, its reloads, and the status bars.
#include "GuiTestSupport.h"

#include "platform/ListView.h"
#include "platform/UserDefaults.h"
#include "desktop/ConversionTableModel.h"
#include "desktop/ConversionTableView.h"
#include "desktop/ListSortModel.h"
#include "desktop/StatusDelegate.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using desktop::ConversionTableModel;

// Below an hour the minutes stand unpadded and only the seconds get two digits; from 3600 on, the
// minutes are padded too, so 36061 (10 × 3600 + 61) reads 10:01:01. A negative length gives an
// empty text, while 0 is a real length and reads 0:00.
TEST(ConversionTableModelTest, DurationsReadAsMinutesAndSecondsOrHours)
{
    const struct {
        qint64 seconds;
        const char* shown;
    } cases[] = {
        {0, "0:00"},    {5, "0:05"},        {65, "1:05"},          {3599, "59:59"},
        {3600, "1:00:00"}, {36061, "10:01:01"}, {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConversionTableModel::formatDuration(c.seconds), QLatin1String(c.shown)) << c.seconds;
}

// The optionals are compared whole, so 0 percent and no percentage are different answers:
// converting(0) still asks for a bar, an empty one, while a finished, failed or waiting row asks
// for none. A value above the range comes back as 100.
TEST(ConversionTableModelTest, OnlyAPercentageGivesABar)
{
    const struct {
        const char* name;
        std::optional<RowStatus> status;
        std::optional<int> percent;
    } cases[] = {
        {"41%", RowStatus::converting(41), 41},
        {"0%", RowStatus::converting(0), 0},
        {"100%", RowStatus::converting(100), 100},
        {"250% is clamped", RowStatus::converting(250), 100},
        {"Successful", RowStatus::successful(), std::nullopt},
        {"Failed", RowStatus::failed("stopped"), std::nullopt},
        {"waiting", RowStatus{}, std::nullopt},
        {"never run", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConversionTableModel::percentOf(c.status), c.percent) << c.name;
}

// Fixture whose helpers write at one end and read at the other: entries go into the controller's
// arrayData, and cells are read from the model the table shows. What a test sees has therefore
// passed through every layer between the two.
class ConversionTableTest : public test::WindowTest {
protected:
    QTableView& table() const { return child<QTableView>("tableView"); }
    // Rows here are the view's rows. Once a header click has sorted the table they no longer match
    // the positions in arrayData.
    QAbstractItemModel& model() const { return *table().model(); }

    // Puts an entry straight into the list with a length of the test's choosing. Nothing is
    // probed, so most paths used with it name no file on disk. The view is not told: call
    // reloadData() once the rows are in, before reading cells. Without a status the row counts as
    // never run.
    FileEntryPtr append(const QString& path, qint64 seconds, std::optional<RowStatus> status = std::nullopt)
    {
        auto item = std::make_shared<ItemFile>();
        item->setNLength(seconds);
        auto entry = std::make_shared<FileEntry>(path, item);
        if (status)
            entry->setRowStatus(*status);
        controller().arrayData.append(entry);
        return entry;
    }
    QVariant cell(int row, int column, int role = Qt::DisplayRole) const
    {
        return model().data(model().index(row, column), role);
    }
};

// Two "01 Intro.flac" of one album: the folder column tells them apart, and the MP3 column says
// where each goes before the run, under the settings of the moment, and where it went after it.
TEST_F(ConversionTableTest, TracksOfOneNameAreToldApartByTheirFolderAndWhereTheyGo)
{
    // The album is added as a folder and b.wav by itself, because the folder column treats them
    // differently: a track of an added folder shows its place below that folder, a single file its
    // whole folder with the home part shortened to ~.
    const QString album = env.root() + "/media/Album";
    test::generateAudio(album + "/CD1/01 Intro.wav", 1);
    test::generateAudio(album + "/CD2/01 Intro.wav", 1);
    const QString alone = test::generateAudio(env.home() + "/Loose/b.wav", 1);
    controller().AddSourceFiles({album, alone}, false);
    // An assertion and not an expectation, since the cells of rows 0 to 2 are read from here on.
    ASSERT_EQ(model().rowCount(), 3);
    using Model = ConversionTableModel;
    EXPECT_EQ(cell(0, Model::FolderColumn).toString(), "CD1");
    EXPECT_EQ(cell(1, Model::FolderColumn).toString(), "CD2");
    EXPECT_EQ(cell(2, Model::FolderColumn).toString(), "~/Loose") << "a file added itself: its whole folder";
    EXPECT_EQ(cell(2, Model::FolderColumn, Qt::ToolTipRole).toString(), env.home() + "/Loose");

    EXPECT_EQ(cell(0, Model::OutputColumn).toString(), "01 Intro.mp3") << "below the output folder";
    EXPECT_EQ(cell(1, Model::OutputColumn).toString(), "01 Intro.mp3") << "the name before a number is given";
    EXPECT_EQ(cell(0, Model::OutputColumn, Qt::ToolTipRole).toString(),
              "Goes to " + env.home() + "/Music/Larkwave/01 Intro.mp3 (a number is added if the name is taken)");
    // No reload follows the change of settings, so the cells must follow it by themselves. With
    // the Tree layout the folder below the added one returns in the output, and the two tracks of
    // one name get different paths.
    controller().changeSettings([](app::Settings& settings) { settings.outputLayout = {encoding::OutputLayout::Kind::Tree, {}}; });
    EXPECT_EQ(cell(0, Model::OutputColumn).toString(), "CD1/01 Intro.mp3") << "the settings of the moment";
    EXPECT_EQ(cell(1, Model::OutputColumn).toString(), "CD2/01 Intro.mp3");
    // This stays on for the rest of the test; the later changes touch only the layout. That is why
    // the template's MP3/b.mp3 below is relative to the source's own folder.
    controller().changeSettings([](app::Settings& settings) { settings.outputBesideSource = true; });
    EXPECT_EQ(cell(2, Model::OutputColumn).toString(), "b.mp3") << "beside its source, which the folder column names";
    controller().changeSettings([](app::Settings& settings) { settings.outputLayout = {encoding::OutputLayout::Kind::Template, "MP3/{name}"}; });
    // Read before the event loop gets a turn, so the answer cannot have arrived yet. The wait that
    // follows reads the cell anew each time until it has.
    EXPECT_EQ(cell(2, Model::OutputColumn).toString(), "") << "read away from the window";
    EXPECT_TRUE(test::waitUntil([&] { return cell(2, Model::OutputColumn).toString() == "MP3/b.mp3"; }))
        << "below its source's folder: " << cell(2, Model::OutputColumn).toString().toStdString();
    controller().changeSettings([](app::Settings& settings) { settings.outputLayout = {encoding::OutputLayout::Kind::Tree, {}}; });

    // The statuses and the path are set on the entries themselves, as a finished run would leave
    // them, and the reload then brings the view up to date. The written name carries a (1) that
    // the settings alone would not give, which proves that the cell shows the recorded path and
    // not a new forecast.
    controller().arrayData.at(0)->setRowStatus(RowStatus::successful());
    controller().arrayData.at(0)->setOutputPath(album + "/CD1/01 Intro (1).mp3");
    controller().arrayData.at(1)->setRowStatus(RowStatus::failed("No space left on device"));
    layout->tableView().reloadData();
    EXPECT_EQ(cell(0, Model::OutputColumn, Qt::ToolTipRole).toString(), album + "/CD1/01 Intro (1).mp3") << "where it went";
    EXPECT_EQ(cell(0, Model::OutputColumn).toString(), "01 Intro (1).mp3");
    EXPECT_EQ(cell(1, Model::OutputColumn).toString(), "") << "a failed row has no MP3";
}

// Under a template the MP3 column needs each row's tags, which are read away from the window: a
// cell is empty until its answer comes, and a source that never answers (a pipe no one writes, as
// a file on a stalled network share) holds neither the window nor, past the time limit, the rows
// after it.
TEST_F(ConversionTableTest, ATemplatesMp3ComesFromTagsReadAwayFromTheWindow)
{
    {
        // The block ends the life of this object, and the value is synchronised, before restart()
        // is called. What starts up then finds the short limit; set later, it could be missed and
        // the row behind the stalled one would wait longer.
        platform::UserDefaults defaults;
        defaults.setValue("1", "ProbeTimeout");
        defaults.synchronize();
    }
    restart();
    const QString in = env.root() + "/in";
    QDir().mkpath(in);
    const QString stalled = in + "/stalled.flac";
    // Opening a named pipe for reading blocks until someone opens it for writing, so this source
    // keeps its reader waiting for as long as the test likes.
    ASSERT_EQ(::mkfifo(QFile::encodeName(stalled).constData(), 0600), 0);
    // A real one-second FLAC with an artist and a title is needed, because the template below is
    // filled from exactly these two tags. It is made with the real tool, fetched by its path.
    QProcess ffmpeg;
    // With both channels in one, readAll() below puts ffmpeg's own error text into the failure
    // message.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(test::realToolPath("ffmpeg"), {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=1",
                                                "-metadata", "ARTIST=Sia", "-metadata", "TITLE=Fire", in + "/tagged.flac"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
    // The stalled file goes first, so the tagged one is the row after it and gets its answer only
    // if the first does not hold up the queue for good.
    append(stalled, 1);
    append(in + "/tagged.flac", 1);
    controller().changeSettings([](app::Settings& settings) { settings.outputLayout = {encoding::OutputLayout::Kind::Template, "{artist}/{title}"}; });
    layout->tableView().reloadData();
    using Model = ConversionTableModel;
    EXPECT_EQ(cell(1, Model::OutputColumn).toString(), "") << "nothing until its tags are read";
    ASSERT_TRUE(test::waitUntil([&] { return cell(1, Model::OutputColumn).toString() == "Sia/Fire.mp3"; }))
        << cell(1, Model::OutputColumn).toString().toStdString();
    EXPECT_EQ(cell(1, Model::OutputColumn, Qt::ToolTipRole).toString(),
              "Goes to " + env.home() + "/Music/Larkwave/Sia/Fire.mp3 (a number is added if the name is taken)");
    // Checked after row 1 has its answer: the source that gave none leaves its cell empty and does
    // not fall back to some other name.
    EXPECT_EQ(cell(0, Model::OutputColumn).toString(), "") << "still being read";

    // Writers come and go until no read waits on the pipe.
    for (int round = 0; round < 100; ++round) {
        // With O_NONBLOCK, opening a pipe for writing fails at once when nobody has it open for
        // reading, so a failure means that no read is left and the loop can stop. When it
        // succeeds, the close that follows gives the waiting reader an end of file.
        const int writer = ::open(QFile::encodeName(stalled).constData(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            break;
        ::close(writer);
        // Gives a released reader time to finish, or the next one time to open the pipe. A hundred
        // rounds of 20 ms bound the clean-up to about two seconds.
        QThread::msleep(20);
    }
}

// On a narrow window (a small screen, a large scale) the other columns give up width so that the
// name keeps a quarter of the list, and take their widths back once the window is wide again.
TEST_F(ConversionTableTest, OnANarrowWindowTheNameKeepsAQuarterOfTheList)
{
    append(env.root() + "/media/Some Artist/Some Album/01 A Song With A Long Name.flac", 61);
    layout->tableView().reloadData();
    QHeaderView& header = *table().horizontalHeader();
    // One width is changed from its default, so that the comparison at the end also shows that a
    // width the user chose survives the narrow window.
    header.resizeSection(ConversionTableModel::OutputColumn, 260); // dragged by the user
    // Widths of the four columns beside the name, in a fixed order, so that two snapshots can be
    // compared position by position.
    const auto others = [&] {
        QList<int> widths;
        for (const int column : {ConversionTableModel::FolderColumn, ConversionTableModel::DurationColumn,
                                 ConversionTableModel::StatusColumn, ConversionTableModel::OutputColumn})
            widths << header.sectionSize(column);
        return widths;
    };
    mainWindow().resize(1400, 700);
    // The new size reaches the header through events, so the sections are measured only after
    // these have been handled, here and after each later resize.
    test::drainEvents();
    const QList<int> wide = others();
    // A precondition for the rest: at this size the name has its quarter, so the widths in the
    // snapshot are not already cut down.
    ASSERT_GE(header.sectionSize(ConversionTableModel::NameColumn), table().viewport()->width() / 4);

    mainWindow().resize(mainWindow().minimumWidth(), 500);
    test::drainEvents();
    const int width = table().viewport()->width();
    // One pixel of slack for rounding when the width is shared out in whole pixels.
    EXPECT_GE(header.sectionSize(ConversionTableModel::NameColumn), width / 4 - 1) << "of " << width;
    // length() is the sum of all sections, so this holds only when the columns fit the viewport
    // together without scrolling sideways.
    EXPECT_LE(header.length(), width) << "no column pushed out of view";
    const QList<int> narrow = others();
    // Each of the four must have become narrower; taking the whole difference from one column
    // would not do.
    for (qsizetype i = 0; i < narrow.size(); ++i)
        EXPECT_LT(narrow.at(i), wide.at(i)) << i;

    mainWindow().resize(1400, 700);
    test::drainEvents();
    EXPECT_EQ(others(), wide) << "the widths given and dragged, back";
}

// Runs of digits compare by their value and letters without regard to case. Track 9 comes before
// Track 10 because 9 < 10, b10 comes after B2 because 10 > 2, and x007 equals x7. A text that is
// the beginning of another, the empty one included, sorts first.
TEST(ListSortModelTest, NamesSortAsPeopleReadThem)
{
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"Track 9.flac", "Track 10.flac", -1}, {"b10", "B2", 1}, {"01 Intro", "2 Song", -1},
        {"x007", "x7", 0},                    {"Abba", "abba", 0}, {"a", "a1", -1},
        {"", "a", -1},
    };
    for (const auto& c : cases) {
        const int order = desktop::naturalCompare(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        // Only the sign of the result counts, so it is reduced to -1, 0 or 1 before comparing: a
        // result of 5 gives 1 - 0 = 1, and -7 gives 0 - 1 = -1.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " / " << c.b;
    }
}

// A click on a header sorts the view by that column, a second the other way, a third puts it
// back in the list's order; the list itself keeps its order, and during a run nothing moves.
TEST_F(ConversionTableTest, AHeaderClickSortsTheViewAndTheListKeepsItsOrder)
{
    // Names, lengths and statuses are chosen so that the list order and the ascending order of
    // each sorted column all differ. A click that did nothing, or sorted by the wrong column,
    // would show.
    append("/m/b10.flac", 30);
    append("/m/B2.flac", 5, RowStatus::failed({}));
    append("/m/a.flac", 60, RowStatus::successful());
    layout->tableView().reloadData();
    QHeaderView& header = *table().horizontalHeader();
    // Sends a press and a release to the header's viewport, which is the widget that receives the
    // mouse. The point is the middle of the section, away from the edges where a press would start
    // a resize.
    const auto click = [&](int column) {
        const QPoint point(header.sectionViewportPosition(column) + header.sectionSize(column) / 2, header.height() / 2);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The last button argument is the state after the event: the left button is down on
            // the press, and none is down on the release.
            QMouseEvent event(type, point, header.viewport()->mapToGlobal(point), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(header.viewport(), &event);
        }
    };
    const auto shown = [&] {
        QStringList names;
        for (int row = 0; row < model().rowCount(); ++row)
            names << cell(row, ConversionTableModel::NameColumn).toString();
        return names;
    };
    const QStringList listOrder{"b10.flac", "B2.flac", "a.flac"};
    using Model = ConversionTableModel;
    // The clicks build on one another and cannot be reordered. Three on the name go up, down and
    // back to the list's order; the first click on another column starts upwards again.
    const struct {
        int column;
        QStringList shown;
    } clicks[] = {
        {Model::NameColumn, {"a.flac", "B2.flac", "b10.flac"}}, // numbers as numbers, case aside
        {Model::NameColumn, {"b10.flac", "B2.flac", "a.flac"}},
        {Model::NameColumn, listOrder},
        {Model::DurationColumn, {"B2.flac", "b10.flac", "a.flac"}},
        {Model::StatusColumn, {"b10.flac", "a.flac", "B2.flac"}}, // not converted, done, failed
    };
    for (const auto& c : clicks) {
        click(c.column);
        EXPECT_EQ(shown(), c.shown) << "after a click on column " << c.column;
    }
    QStringList inList;
    // Read from arrayData and not through the model, after the view has been left sorted by
    // status.
    for (const FileEntryPtr& entry : controller().arrayData)
        inList << entry->fileTitle();
    EXPECT_EQ(inList, listOrder) << "the list, and so a run, keeps its order";

    controller().setIsConverting(true);
    // The order expected is the one the last click on the status column left, since this click
    // must be ignored.
    click(Model::NameColumn);
    EXPECT_EQ(shown(), QStringList({"b10.flac", "a.flac", "B2.flac"})) << "no sort during a run";
    controller().setIsConverting(false);

    // Remove takes the row the user selected, wherever the sort shows it.
    table().selectRow(2);
    // The sort is still by status, so view row 2 is B2.flac, which stands at position 1 in the
    // list, while position 2 there is a.flac. The selected row must be mapped back to the list
    // before removing; used as it is, it would delete a.flac.
    controller().RemoveFiles();
    EXPECT_EQ(shown(), QStringList({"b10.flac", "a.flac"}));
}

TEST_F(ConversionTableTest, CellsShowNameDurationAndStatus)
{
    // The lengths cover both forms: 225 s is 3 × 60 + 45, shown as 3:45, and 3725 s is 3600 + 2 ×
    // 60 + 5, shown as 1:02:05.
    append("/music/one.flac", 225);
    append("/music/two.ogg", 3725, RowStatus::converting(41));
    append("/music/three.wav", 7, RowStatus::failed({}));
    layout->tableView().reloadData();

    ASSERT_EQ(model().rowCount(), 3);
    EXPECT_EQ(cell(0, 0).toString(), "one.flac");
    EXPECT_EQ(cell(0, 0, Qt::ToolTipRole).toString(), "/music/one.flac");
    EXPECT_EQ(cell(0, 1).toString(), "3:45");
    EXPECT_EQ(cell(1, 1).toString(), "1:02:05");
    EXPECT_EQ(cell(0, 2).toString(), "") << "no status before the first run";
    EXPECT_EQ(cell(1, 2).toString(), "41%");
    EXPECT_EQ(cell(1, 2, ConversionTableModel::PercentRole).toInt(), 41);
    EXPECT_EQ(cell(2, 2).toString(), "Failed");
    // An invalid value, not 0, is how the model says there is no bar; 0 would be taken for a run
    // that has just begun.
    EXPECT_FALSE(cell(2, 2, ConversionTableModel::PercentRole).isValid());
}

// The tip is put together from the status and the output path. A warning comes first, with a
// capital and a full stop added, and the path follows on its own line; a known system error
// becomes a sentence for the user. A row still being converted has no tip.
TEST(ConversionTableModelTest, AFinishedRowsTooltipSaysWhereItsOutputIs)
{
    const struct {
        const char* name;
        RowStatus status;
        QString output;
        QString tip;
    } cases[] = {
        {"converted", RowStatus::successful(), "/out/a.mp3", "Written to /out/a.mp3"},
        {"with a warning", RowStatus::successful("damaged frame"), "/out/a.mp3", "Damaged frame.\nWritten to /out/a.mp3"},
        {"skipped", RowStatus::skipped(), "/out/A/a.mp3", "Already converted: /out/A/a.mp3"},
        {"failed", RowStatus::failed("No space left on device"), "", "The disk the MP3 goes to is full."},
        {"stopped", RowStatus::stoppedMidway(), "", "Stopped before it was done; what it had written was removed."},
        {"being converted", RowStatus::converting(40), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConversionTableModel::toolTipOf(c.status, c.output), c.tip);
    }
    // The skipped row has a tooltip but no explanation: the two are asked for separately, and the
    // mark depends on the explanation alone.
    EXPECT_EQ(ConversionTableModel::explanationOf(RowStatus::skipped()), "") << "no warning mark for a skipped row";
}

TEST_F(ConversionTableTest, ReloadKeepsSelectionAndScrollAndNeverResets)
{
    // Names are padded to three digits, so row 5 is 005.wav and the expectations after the removal
    // can be read off the numbers. The rows are enough to make the list scroll.
    for (int i = 0; i < 300; ++i)
        append(QStringLiteral("/music/%1.wav").arg(i, 3, 10, QLatin1Char('0')), i);
    layout->tableView().reloadData();
    test::drainEvents();

    int resets = 0;
    // A model reset would make the view drop its selection and current row, so resets are counted
    // over the reload and the removal together.
    QObject::connect(&model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    table().selectRow(5);
    // Adds row 7 to the selection without clearing row 5. The gap at row 6 matters: it must stay
    // unselected through the reload and survive the removal.
    table().selectionModel()->select(model().index(7, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table().scrollTo(model().index(200, 0), QAbstractItemView::PositionAtTop);
    const int scrolled = table().verticalScrollBar()->value();
    // At the top of the list an unchanged scroll position would prove nothing.
    ASSERT_GT(scrolled, 0);

    // A status changing, as a run reports it, and a row added.
    controller().arrayData[6]->setRowStatus(RowStatus::converting(57));
    append("/music/new.wav", 1);
    layout->tableView().reloadData();
    test::drainEvents();
    EXPECT_EQ(model().rowCount(), 301);
    EXPECT_EQ(cell(6, 2).toString(), "57%");
    EXPECT_EQ(table().verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(layout->tableView().isRowSelected(5));
    EXPECT_FALSE(layout->tableView().isRowSelected(6));
    EXPECT_TRUE(layout->tableView().isRowSelected(7));

    // Takes rows 5 and 7 out of 301, leaving 299. The file 006.wav moves up by one and 008.wav by
    // two, to row 6; after the first removal the second position has shifted, which a careless
    // loop would miss.
    child<QAction>("actionRemoveFiles").trigger();
    EXPECT_EQ(model().rowCount(), 299);
    EXPECT_EQ(cell(5, 0).toString(), "006.wav");
    EXPECT_EQ(cell(6, 0).toString(), "008.wav");
    EXPECT_FALSE(table().selectionModel()->hasSelection());
    EXPECT_EQ(resets, 0);
}

TEST_F(ConversionTableTest, AnEmptyListSaysHowToFillIt)
{
    // The cast is unchecked and relies on the window building its list as a ConversionTableView;
    // placeholderText() and showsPlaceholder() are not part of QTableView.
    auto& view = static_cast<desktop::ConversionTableView&>(table());
    EXPECT_EQ(view.placeholderText(), "Drop audio files or folders here, or choose Add Files… (Ctrl+O)");
    mainWindow().show();
    test::drainEvents();
    // Counts the pixels that differ from one near the lower left corner, which is taken for the
    // background. Sampling the picture itself keeps the count free of the theme's colours, as long
    // as nothing is drawn in that corner.
    const auto inkOnTheViewport = [&] {
        const QImage image = view.viewport()->grab().toImage();
        const QRgb base = image.pixel(1, image.height() - 2);
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += image.pixel(x, y) != base;
        return ink;
    };
    EXPECT_TRUE(view.showsPlaceholder());
    EXPECT_GT(inkOnTheViewport(), 100) << "the sentence is drawn";

    append("/music/one.flac", 225);
    layout->tableView().reloadData();
    test::drainEvents();
    EXPECT_FALSE(view.showsPlaceholder());
    // The row that was just added comes selected, so the selection and the current index are
    // cleared first; otherwise the highlight would be counted along with the text.
    table().clearSelection();
    table().selectionModel()->clearCurrentIndex();
    table().setFocus();
    test::drainEvents();
    const int oneRow = inkOnTheViewport();
    // The list is emptied through the Remove action and not in arrayData, so the path a user takes
    // must bring the sentence back too.
    table().selectAll();
    child<QAction>("actionRemoveFiles").trigger();
    test::drainEvents();
    EXPECT_TRUE(view.showsPlaceholder()) << "and again once the list is emptied";
    EXPECT_GT(inkOnTheViewport(), 100);
    EXPECT_GT(oneRow, 0);
}

TEST_F(ConversionTableTest, KeysMoveAndExtendByRowsAndTheListStartsWithACurrentRow)
{
    for (int i = 0; i < 6; ++i)
        append(QStringLiteral("/music/%1.wav").arg(i), 10);
    layout->tableView().reloadData();
    test::drainEvents();
    // No key has been pressed and nothing selected by the test at this point; the reload that
    // filled the list has set the current row.
    EXPECT_EQ(table().currentIndex().row(), 0) << "a list that fills shows where the keys start";
    EXPECT_TRUE(layout->tableView().isRowSelected(0));

    const struct {
        const char* name;
        int from;
        int key;
        Qt::KeyboardModifiers modifiers;
        int current;
        QList<int> selected;
    } cases[] = {
        {"End goes to the last row", 2, Qt::Key_End, Qt::NoModifier, 5, {5}},
        {"Home goes to the first row", 3, Qt::Key_Home, Qt::NoModifier, 0, {0}},
        {"Ctrl+Shift+End extends to the last row", 2, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, 5, {2, 3, 4, 5}},
        {"Ctrl+Shift+Home extends to the first row", 3, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, 0, {0, 1, 2, 3}},
        {"Shift+End extends as well", 4, Qt::Key_End, Qt::ShiftModifier, 5, {4, 5}},
    };
    // sendEvent() delivers the key straight to the table and returns once it has been handled, so
    // the window needs no focus and the result can be read at once.
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&table(), &event);
    };
    for (const auto& c : cases) {
        // Reached with the keys, as a person would, so the selection is anchored there.
        table().setCurrentIndex(model().index(c.from - 1, 1));
        // The row before is made current and Down leads to the wanted one: for from = 2, row 1 and
        // then a step to 2. This needs from to be at least 1. Column 1 is used because a plain
        // QTableView moves Home and End along the row, and here they must change the row.
        press(Qt::Key_Down, Qt::NoModifier);
        ASSERT_EQ(table().currentIndex().row(), c.from);
        press(c.key, c.modifiers);
        EXPECT_EQ(table().currentIndex().row(), c.current) << c.name;
        // Collected from top to bottom, so the expected lists are ascending even where the
        // selection was extended upwards.
        QList<int> selected;
        for (int row = 0; row < model().rowCount(); ++row) {
            if (layout->tableView().isRowSelected(row))
                selected.append(row);
        }
        EXPECT_EQ(selected, c.selected) << c.name;
    }
}

TEST_F(ConversionTableTest, ShiftF10AndTheMenuKeyOpenTheCurrentRowsMenu)
{
    for (int i = 0; i < 3; ++i)
        append(QStringLiteral("/music/%1.wav").arg(i), 10);
    layout->tableView().reloadData();
    mainWindow().show();
    test::drainEvents();
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_F10, Qt::ShiftModifier}, {Qt::Key_Menu, Qt::NoModifier}};
    for (const auto& k : keys) {
        // The last row and not the first, so a menu that fell back to row 0 would be noticed.
        table().selectRow(2);
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
        QApplication::sendEvent(&table(), &press);
        // The menu is looked up after sendEvent() has returned, so it has to open without holding
        // up the caller until it is closed.
        QMenu* menu = table().findChild<QMenu*>("rowMenu");
        ASSERT_TRUE(menu) << k.key;
        EXPECT_TRUE(layout->tableView().isRowSelected(2)) << "the menu is about the current row";
        EXPECT_FALSE(layout->tableView().isRowSelected(0));
        const QRect row = table().visualRect(model().index(2, 0));
        // visualRect() is in the viewport's coordinates and a menu's position is on the screen, so
        // the rectangle is mapped before the two are compared.
        EXPECT_TRUE(QRect(table().viewport()->mapToGlobal(row.topLeft()), row.size()).contains(menu->pos()))
            << "beside the row";
        menu->close();
        // Deleted at once and not left to the event loop: a menu still hanging on the table would
        // be found again by name in the next round and hide that no new one had opened.
        delete menu;
    }
    // A menu asked for by the window system from the keyboard lands there too.
    QContextMenuEvent asked(QContextMenuEvent::Keyboard, QPoint(2, 2), table().mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&table(), &asked);
    QMenu* menu = table().findChild<QMenu*>("rowMenu");
    ASSERT_TRUE(menu);
    delete menu;
}

TEST_F(ConversionTableTest, PercentagesAreDrawnAsFillingBars)
{
    // Three points of one scale and a finished row. The first three are compared with one another,
    // so the test does not depend on how large a style draws the bar.
    append("/music/a.wav", 60, RowStatus::converting(0));
    append("/music/b.wav", 60, RowStatus::converting(50));
    append("/music/c.wav", 60, RowStatus::converting(100));
    append("/music/d.wav", 60, RowStatus::successful());
    layout->tableView().reloadData();
    ASSERT_TRUE(qobject_cast<desktop::StatusDelegate*>(table().itemDelegateForColumn(2)));

    // The bar's chunk is drawn in the highlight colour; text and frame are grey.
    const auto colouredPixels = [&](int row) {
        // The delegate paints into a picture of fixed size, so neither the column's width nor the
        // window matters. The state is only enabled: a selected row would be filled with the
        // highlight colour and counted as bar.
        QStyleOptionViewItem option;
        option.initFrom(table().viewport());
        option.rect = QRect(0, 0, 200, 24);
        option.state = QStyle::State_Enabled;
        option.widget = &table();
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            table().itemDelegateForColumn(2)->paint(&painter, option, model().index(row, 2));
        }
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Saturation runs from 0 to 255 and is 0 for white and pure greys, so the
                // threshold leaves the background, frame and text out and counts the chunk.
                if (QColor(image.pixel(x, y)).hsvSaturation() > 80)
                    ++coloured;
            }
        }
        return coloured;
    };
    const int empty = colouredPixels(0);
    const int half = colouredPixels(1);
    const int full = colouredPixels(2);
    // The picture has 200 × 24 = 4800 pixels. Fewer than 50 coloured ones pass as no bar, and each
    // half of the scale has to add more than 500.
    EXPECT_LT(empty, 50);
    EXPECT_GT(half, empty + 500);
    EXPECT_GT(full, half + 500);
    EXPECT_LT(colouredPixels(3), 50) << "a finished row shows text, no bar";
}

} // namespace
