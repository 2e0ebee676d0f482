#pragma once
// "导出列表…" on the module lists of the UDP and TCP pages: a context menu whose one entry writes
// the list's rows (the selected ones when some are selected, else all) to a file the user picks,
// as CSV with a header row of the column captions, or as JSON when the name ends in ".json". Its
// second entry, "操作记录…", shows the journal of every change made to modules (journal_window.h).
#include <string>

class QTreeWidget;

// Gives `list` the context menu.
void InstallModuleListExport(QTreeWidget* list);

// The menu entry's action: asks for the file through the dialog seam and writes it. Says the
// outcome in a box.
void ExportModuleList(QTreeWidget* list);

// The rows `list` would export, written to `path` in the format its name asks for; empty on
// success, else the system's words for what failed.
std::string WriteModuleListFile(const QTreeWidget* list, const std::string& path);
