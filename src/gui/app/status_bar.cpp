/*
 * Builds the bar's label panels from a comma-separated width list and reads and writes their texts
 * by index. Setting the widths again deletes every panel and builds new ones, so earlier texts are
 * lost.
 */
#include "status_bar.h"

#include <QHBoxLayout>

TStatusBar::TStatusBar(QWidget* parent) : QFrame(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(2);
}

void TStatusBar::setPanelWidths(const QString& widths)
{
    m_widths = widths;
    for (QLabel* panel : m_panels)
        delete panel;
    m_panels.clear();
    auto* box = static_cast<QHBoxLayout*>(layout());
    // Empty entries are skipped: "60,,200" gives two panels. An entry that is not a number gives
    // width 0.
    const QStringList parts = widths.split(',', Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i)
    {
        auto* panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setObjectName(QStringLiteral("%1_Panel%2").arg(objectName()).arg(i));
        // "60,80,200" gives panels 60 and 80 wide, then a last panel at least 200 wide that takes
        // the extra space through stretch 1.
        const bool last = i == parts.size() - 1;
        if (!last)
            panel->setFixedWidth(parts[i].trimmed().toInt());
        else
            panel->setMinimumWidth(parts[i].trimmed().toInt());
        box->insertWidget(i, panel, last ? 1 : 0);
        m_panels.push_back(panel);
    }
}

void TStatusBar::SetPanelText(int index, const QString& text)
{
    if (index >= 0 && index < m_panels.size())
        m_panels[index]->setText(text);
}

QString TStatusBar::PanelText(int index) const
{
    return index >= 0 && index < m_panels.size() ? m_panels[index]->text() : QString();
}
