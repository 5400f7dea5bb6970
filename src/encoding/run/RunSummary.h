// What a batch's rows came to, counted in one place for every front end that shows it.
#pragma once

#include "encoding/run/RowStatus.h"

namespace encoding {

// A count that a later change needs goes here as a field of its own, kept by add() when it
// follows from a row's status, and set by whoever knows it otherwise.
struct RunSummary {
    // Rows by their status, as add() was given them.
    int successful = 0;
    int failed = 0;      // failed for a reason of their own, the stopped ones aside
    int stoppedRows = 0; // "Failed" only because a stop ended them midway
    int skipped = 0;    // found already converted
    int tagsUpdated = 0; // found converted, only the tag written again
    int moved = 0;       // found converted under an old name or for the source's old path, moved
    int converting = 0; // under way; none once a run has ended
    int waiting = 0;    // not reached, by this run or by any
    // A stop ended the batch before it was through.
    bool stopped = false;
    // Files of the batch that never became rows; the run itself never knows of them.
    int notAdded = 0;
    // MP3s removed because their source is gone (a prune); not rows.
    int removed = 0;

    void add(const RowStatus& status);
    int rows() const { return successful + failed + stoppedRows + skipped + tagsUpdated + moved + converting + waiting; }
    // Rows that ended as they should.
    int succeeded() const { return successful + skipped + tagsUpdated + moved; }
    // Rows that did not get to their end: never reached, or still under way.
    int notConverted() const { return converting + waiting; }

    friend bool operator==(const RunSummary&, const RunSummary&) = default;
};

} // namespace encoding
