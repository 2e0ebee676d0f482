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

constexpr const char kExportCaption[] = "导出列表…";
constexpr const char kExportFilter[] = "CSV files (*.csv)|*.csv|JSON files (*.json)|*.json";

std::vector<kx7l::tExportRow> RowsToExport(const QTreeWidget* list)
{
    std::vector<kx7l::tExportRow> rows;
    const bool someSelected = !list->selectedItems().isEmpty();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
    {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        if (someSelected && !item->isSelected())
            continue;
        kx7l::tExportRow row;
        for (int c = 0; c < list->columnCount(); ++c)
            row.push_back(item->text(c).toStdString());
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

void InstallModuleListExport(QTreeWidget* list)
{
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, list, [list](const QPoint& at) {
        QMenu menu(list);
        QAction* exportAction = menu.addAction(QString::fromUtf8(kExportCaption));
        exportAction->setObjectName(QStringLiteral("ExportListAction"));
        QAction* journalAction = menu.addAction(QString::fromUtf8(kJournalCaption));
        journalAction->setObjectName(QStringLiteral("JournalAction"));
        QAction* chosen = menu.exec(list->viewport()->mapToGlobal(at));
        if (chosen == exportAction)
            ExportModuleList(list);
        else if (chosen == journalAction)
            ShowJournalWindow();
    });
}

std::string WriteModuleListFile(const QTreeWidget* list, const std::string& path)
{
    const std::vector<kx7l::tExportRow> rows = RowsToExport(list);
    // The captions are the lists' own column captions, in the order the rows hold their texts.
    const std::vector<std::string> captions = kx7l::ModuleListCaptions();
    const std::string text = kx7l::ExportFormatForPath(path) == kx7l::tExportFormat::Json
                                 ? kx7l::ModuleListJson(captions, rows)
                                 : kx7l::ModuleListCsv(captions, rows);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return kx7l::WriteFileAtomically(path, {bytes, text.size()}, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
}

void ExportModuleList(QTreeWidget* list)
{
    // The rows are taken after the picker closes: what the list shows then is what is written.
    const auto path =
        kx7l::Dialogs().PickSaveFile(kExportCaption, kExportFilter, QDir::homePath().toStdString() + "/modules.csv");
    if (!path)
        return;
    const std::size_t count = RowsToExport(list).size();
    const std::string error = WriteModuleListFile(list, *path);
    if (!error.empty())
    {
        kx7l::ShowSystemError("无法导出列表：" + *path + "（" + error + "）");
        return;
    }
    kx7l::ShowSystemInfo("已导出 " + std::to_string(count) + "个模块：" + *path);
}
