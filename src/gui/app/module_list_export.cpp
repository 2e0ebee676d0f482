/*
 * Builds the module lists' context menu and writes the exported file. Each export entry calls
 * ExportModuleList, which asks the dialog seam for a save path and then calls WriteModuleListFile.
 * RowsToExport reads each top-level item's cell texts, column by column, for all rows or only the
 * selected ones. The output is JSON when ExportFormatForPath says so, otherwise CSV preceded by
 * the UTF-8 byte-order mark, and it is written with WriteFileAtomically.
 */
#include "module_list_export.h"

#include "common/atomic_file.h"
#include "common/dialog_seam.h"
#include "journal_window.h"
#include "model/module_list_export.h"

#include <QDir>
#include <QMenu>
#include <QTreeWidget>

#include <sys/stat.h>

namespace {

// These captions are also used as the save picker's titles.
constexpr const char kExportAllCaption[] = "导出全部…";
constexpr const char kExportSelectedCaption[] = "导出所选…";
// In the seam's "Description|patterns" form, which the Qt dialogs turn into Qt's filter syntax.
constexpr const char kExportFilter[] = "CSV files (*.csv)|*.csv|JSON files (*.json)|*.json";
constexpr const char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

std::vector<kx7l::tExportRow> RowsToExport(const QTreeWidget* list, tListExportScope scope)
{
    std::vector<kx7l::tExportRow> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
    {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        if (scope == tListExportScope::Selected && !item->isSelected())
            continue;
        kx7l::tExportRow row;
        for (int c = 0; c < list->columnCount(); ++c)
            row.push_back(item->text(c).toStdString());
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

void FillModuleListMenu(QMenu& menu, QTreeWidget* list)
{
    QAction* all = menu.addAction(QString::fromUtf8(kExportAllCaption));
    all->setObjectName(QStringLiteral("ExportAllAction"));
    // The enabled states are worked out when the menu is filled, and InstallModuleListExport
    // builds a new menu for every right click.
    all->setEnabled(list->topLevelItemCount() > 0);
    // Passing the list as the context object ties the connection's lifetime to the list.
    QObject::connect(all, &QAction::triggered, list, [list] { ExportModuleList(list, tListExportScope::All); });
    QAction* selected = menu.addAction(QString::fromUtf8(kExportSelectedCaption));
    selected->setObjectName(QStringLiteral("ExportSelectedAction"));
    selected->setEnabled(!list->selectedItems().isEmpty());
    QObject::connect(selected, &QAction::triggered, list,
                     [list] { ExportModuleList(list, tListExportScope::Selected); });
    menu.addSeparator();
    QAction* journal = menu.addAction(QString::fromUtf8(kJournalCaption));
    journal->setObjectName(QStringLiteral("JournalAction"));
    QObject::connect(journal, &QAction::triggered, list, [] { ShowJournalWindow(); });
}

void InstallModuleListExport(QTreeWidget* list)
{
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, list, [list](const QPoint& at) {
        // The menu lives on the stack, and exec blocks until it closes, so the actions and their
        // connections end with it.
        QMenu menu(list);
        FillModuleListMenu(menu, list);
        // The request's point is in viewport coordinates, so it is mapped from the viewport, not
        // from the list.
        menu.exec(list->viewport()->mapToGlobal(at));
    });
}

std::string WriteModuleListFile(const QTreeWidget* list, tListExportScope scope, const std::string& path)
{
    const std::vector<kx7l::tExportRow> rows = RowsToExport(list, scope);
    // The captions are the lists' own column captions, in the order the rows hold their texts.
    const std::vector<std::string> captions = kx7l::ModuleListCaptions();
    const std::string text = kx7l::ExportFormatForPath(path) == kx7l::tExportFormat::Json
                                 ? kx7l::ModuleListJson(captions, rows)
                                 : kUtf8ByteOrderMark + kx7l::ModuleListCsv(captions, rows);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // The mode bits are 0644: the owner may read and write, group and others may only read.
    return kx7l::WriteFileAtomically(path, {bytes, text.size()}, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
}

void ExportModuleList(QTreeWidget* list, tListExportScope scope)
{
    const char* caption = scope == tListExportScope::All ? kExportAllCaption : kExportSelectedCaption;
    // The rows are taken after the picker closes: what the list shows then is what is written.
    const auto path =
        kx7l::Dialogs().PickSaveFile(caption, kExportFilter, QDir::homePath().toStdString() + "/modules.csv");
    // A cancelled picker writes nothing and shows no message.
    if (!path)
        return;
    // The count is taken by a second pass over the same rows, with nothing run in between, so it
    // matches what is written.
    const std::size_t count = RowsToExport(list, scope).size();
    const std::string error = WriteModuleListFile(list, scope, *path);
    if (!error.empty())
    {
        kx7l::ShowSystemError("无法导出列表：" + *path + "（" + error + "）");
        return;
    }
    kx7l::ShowSystemInfo("已导出 " + std::to_string(count) + "个模块：" + *path);
}
