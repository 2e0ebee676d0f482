#pragma once
// "操作记录…": the journal of every change the tool made to modules (journal/journal.h), the same
// lines `kx7l-cli journal` prints, newest first, in a window of its own. It is not modal, so it
// never holds an operation's wait; "刷  新" reads the journal again, and the filter box keeps the
// rows whose MAC or address holds its text.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class tJournalWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit tJournalWindow(QWidget* parent = nullptr);

    // Reads the journal again and shows it.
    void Reload();

    QTreeWidget* List() const { return m_list; }

private:
    void ApplyFilter();

    QTreeWidget* m_list = nullptr;
    QLineEdit* m_filter = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_reload = nullptr;
};

// Shows the one journal window of the process (made on first use, read again each time).
tJournalWindow* ShowJournalWindow();

inline constexpr const char kJournalCaption[] = "操作记录…";
