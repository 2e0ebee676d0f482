#pragma once
// A status bar with numbered panels, addressed by index as the pages do ("panel 7 of StatusBar2").
// Panel widths come from the form file as a comma-separated list; the last panel takes the rest.
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QVector>

class TStatusBar : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString panelWidths READ panelWidths WRITE setPanelWidths)

public:
    explicit TStatusBar(QWidget* parent = nullptr);

    QString panelWidths() const { return m_widths; }
    void setPanelWidths(const QString& widths);

    int PanelCount() const { return static_cast<int>(m_panels.size()); }
    // Out-of-range indexes are ignored / read as empty, so a missing panel can never crash a handler.
    void SetPanelText(int index, const QString& text);
    QString PanelText(int index) const;

private:
    QString m_widths;
    QVector<QLabel*> m_panels;
};
