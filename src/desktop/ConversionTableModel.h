// The conversion list as a Qt table model: every cell is asked of the controller, the list's data source.
#pragma once

#include "desktop/TargetReader.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QString>

#include <memory>
#include <optional>

class FileEntry;
class LarkwaveAppDelegate;
struct RowStatus;

namespace platform {
class ListView;
}

namespace desktop {

class ConversionTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The folder and the MP3 come after the first three, which tests and saved widths know by
    // number; the view shows the folder beside the name.
    enum Column { NameColumn, DurationColumn, StatusColumn, FolderColumn, OutputColumn, ColumnCount };
    enum Role {
        // The percentage of a row being encoded, 0 to 100; invalid for any other status.
        PercentRole = Qt::UserRole + 1,
        // What a sort by the column compares: the text, a number of seconds, a status's rank.
        SortRole,
    };

    ConversionTableModel(LarkwaveAppDelegate& controller, const platform::ListView& view, QObject* parent = nullptr);

    // The FileEntry key each column shows.
    static QString columnIdentifier(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Takes the controller's row count and redraws every row, keeping the rows that stay (and so
    // the view's selection and scroll position) in place.
    void reload();
    // Redraws one row whose cells changed; a change of the row count takes reload().
    void reloadRow(int row);

    // "m:ss", or "h:mm:ss" from an hour on; nothing for a negative length.
    static QString formatDuration(qint64 seconds);
    // The percentage of a row being converted, clamped to 0..100 for the bar; nothing otherwise.
    static std::optional<int> percentOf(const std::optional<RowStatus>& status);
    // The line that says more about a status: a failure's reason, a success's warning; empty
    // when there is nothing more to say.
    static QString explanationOf(const std::optional<RowStatus>& status);
    // The status cell's tooltip: the explanation, then where a finished row's MP3 is.
    static QString toolTipOf(const std::optional<RowStatus>& status, const QString& outputPath);
    // The folder column: the source's folders below the folder it was added through ("Björk/Debut"),
    // that folder's name for a file right in it, or the whole folder of a file added itself.
    static QString folderOf(const FileEntry& entry);
    // A path as the list shows it: home as "~".
    static QString shownPath(const QString& path);
    // The MP3 column: the output below the output folder ("Björk/Debut/01 Human Behaviour.mp3"),
    // or below its source's folder when it goes beside it ("01 Intro.mp3"), else its whole path.
    static QString shownOutput(const QString& output, const FileEntry& entry, const QString& outputDir);

private:
    QVariant cell(int row, int column) const;
    // The row's status, none for a row the list no longer has.
    const std::optional<RowStatus>& statusOf(int row) const;
    QIcon warningIcon() const;
    QIcon stoppedIcon() const;
    // Where the row's MP3 went, or before the run where it would go: the name before a number
    // is given, read with the settings of the moment. Empty for a row that failed.
    QString outputOf(int row) const;

    LarkwaveAppDelegate& controller_;
    const platform::ListView& view_;
    int rows_ = 0;
    mutable QIcon warningIcon_;
    mutable QIcon stoppedIcon_;
    // A template's names need the sources' tags, read away from the window's thread: a row
    // shows no MP3 until its answer comes.
    void answered(const TargetReader::Answer& answer);

    TargetReader* reader_;
    // The planned MP3 of each row, for the settings they were worked out with: reading a
    // template's tags is worth doing once per row, not at every repaint. None while its answer is
    // awaited; the row itself kept weakly, so that a new row at a gone one's address is not taken
    // for it.
    struct Planned {
        std::weak_ptr<const FileEntry> entry;
        std::optional<QString> path;
    };
    mutable QHash<const FileEntry*, Planned> planned_;
    mutable QString plannedFor_;
    // The rows each question asked for, in its order, and how many answers are still to come.
    struct Asked {
        QList<std::weak_ptr<const FileEntry>> rows;
        qsizetype left = 0;
    };
    mutable QHash<quint64, Asked> asked_;
};

} // namespace desktop
