// The list view role on a terminal.
#include "cli/TerminalListView.h"

#include "app/LarkwaveAppDelegate.h"

namespace cli {

void TerminalListView::reloadData()
{
    if (dataSource_)
        rows_ = dataSource_->numberOfRowsInTableView(*this);
}

} // namespace cli
