#pragma once
// Exporting the module lists of the UDP and TCP pages: a context menu with "导出全部…" (every row)
// and "导出所选…" (the selected rows; a right click selects the row under it, so this is often
// one row). The rows go to a file the user picks, as CSV with a header row of the column captions,
// or as JSON when the name ends in ".json". A third entry, "操作记录…", shows the journal of every
// change made to modules (journal_window.h).
#include <string>

class QMenu;
class QTreeWidget;

enum class tListExportScope
{
    All,
    Selected,
};

// Gives `list` the context menu.
void InstallModuleListExport(QTreeWidget* list);

// The menu's entries for `list`: "导出全部…" and "导出所选…" (disabled while nothing is selected).
void FillModuleListMenu(QMenu& menu, QTreeWidget* list);

// An entry's action: asks for the file through the dialog seam and writes it. Says the outcome in
// a box.
void ExportModuleList(QTreeWidget* list, tListExportScope scope);

// The rows of `scope` written to `path` in the format its name asks for; empty on success, else
// the system's words for what failed. A CSV file starts with the UTF-8 byte-order mark, which
// spreadsheet programs need to read the Chinese names as UTF-8; JSON has none.
std::string WriteModuleListFile(const QTreeWidget* list, tListExportScope scope, const std::string& path);
