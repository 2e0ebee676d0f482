/*
 * Shows the journal read from JournalPath in a top-level window, newest entry first, with a note
 * under the list giving the count and path or what went wrong. Reload clears and rebuilds every
 * row, then applies the filter again, so the filter text stays in force across reloads.
 * ApplyFilter only hides and shows rows and never removes them. ShowJournalWindow keeps one window
 * per process in a QPointer. The window deletes itself on close, which nulls the pointer, so the
 * next call builds a fresh window.
 */
#include "journal_window.h"

#include "common/display_text.h"
#include "journal/journal_read.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The columns, in order; the last holds what changed.
const char* const kColumns[] = {"时间", "程序", "用户", "操作", "MAC", "地址", "结果", "内容"};
// Indices into kColumns; they must follow its order.
constexpr int kMacColumn = 4;
constexpr int kAddressColumn = 5;

// Every cell and the read error pass through kx7l::EscapeControls before fromStdString turns them
// into a QString.
QString Text(const std::string& text) { return QString::fromStdString(kx7l::EscapeControls(text)); }

} // namespace

// Qt::Window makes the widget a window of its own even when it is given a parent.
tJournalWindow::tJournalWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("JournalWindow"));
    setWindowTitle(QStringLiteral("操作记录"));
    resize(980, 480);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("JournalList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QStringList captions;
    for (const char* caption : kColumns)
        captions << QString::fromUtf8(caption);
    m_list->setHeaderLabels(captions);
    // The last column ("内容") takes the remaining width, which is why the sizing loop after the
    // fill stops one column short.
    m_list->header()->setStretchLastSection(true);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("JournalFilter"));
    m_filter->setPlaceholderText(QStringLiteral("按MAC或地址筛选"));
    m_reload = new QPushButton(QStringLiteral("刷  新"), this);
    m_reload->setObjectName(QStringLiteral("JournalReload"));
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("JournalNote"));
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* top = new QHBoxLayout;
    top->addWidget(m_filter, 1);
    top->addWidget(m_reload);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_note);
    connect(m_reload, &QPushButton::clicked, this, &tJournalWindow::Reload);
    connect(m_filter, &QLineEdit::textChanged, this, &tJournalWindow::ApplyFilter);
}

void tJournalWindow::Reload()
{
    const std::string path = kx7l::JournalPath();
    const kx7l::tJournalRead read = kx7l::ReadJournal(path);
    m_list->clear();
    // The rows are gathered first and added with a single addTopLevelItems call.
    QList<QTreeWidgetItem*> items;
    // Newest first: what was just done is what the user looks for.
    for (auto it = read.entries.rbegin(); it != read.entries.rend(); ++it)
    {
        const kx7l::tJournalEntry& e = *it;
        auto* item = new QTreeWidgetItem;
        const std::string cells[] = {
            kx7l::LocalTimeText(e.sTime),  e.sProgram, e.sUser,    e.sOperation,
            e.sMac.empty() ? "-" : e.sMac, e.sAddress, e.sOutcome, kx7l::JournalChangesText(e)};
        for (int c = 0; c < static_cast<int>(std::size(cells)); ++c)
            item->setText(c, Text(cells[c]));
        items.push_back(item);
    }
    m_list->addTopLevelItems(items);
    for (int c = 0; c + 1 < m_list->columnCount(); ++c)
        m_list->resizeColumnToContents(c);
    // Precedence: a read error replaces everything, a missing file replaces the count, and the
    // skipped-lines suffix is added only when there is no error. For example, 3 entries and 1 bad
    // line give "3 条记录：<path>（1 行无法识别，已跳过）".
    QString note = QStringLiteral("%1 条记录：%2").arg(read.entries.size()).arg(QString::fromStdString(path));
    if (read.bMissing)
        note = QStringLiteral("还没有记录：%1").arg(QString::fromStdString(path));
    if (!read.sError.empty())
        note = QStringLiteral("无法读取操作记录：%1").arg(Text(read.sError));
    else if (!read.badLines.empty())
        note += QStringLiteral("（%1 行无法识别，已跳过）").arg(read.badLines.size());
    m_note->setText(note);
    ApplyFilter();
}

void tJournalWindow::ApplyFilter()
{
    // The text is trimmed, then matched case-insensitively as a substring of the MAC or address
    // cell; an empty filter shows every row.
    const QString wanted = m_filter->text().trimmed();
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        const bool shown = wanted.isEmpty() || item->text(kMacColumn).contains(wanted, Qt::CaseInsensitive) ||
                           item->text(kAddressColumn).contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!shown);
    }
}

tJournalWindow* ShowJournalWindow()
{
    // A static QPointer, so it survives between calls and becomes null once the window has deleted
    // itself.
    static QPointer<tJournalWindow> window;
    if (!window)
    {
        window = new tJournalWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->Reload();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}
