#pragma once
// Holds the text that enters a line edit to one rule, by every way text gets in: a typed
// character, the paste keys, the box's context menu, a middle-button paste and a drop. Keys that
// type nothing (Delete, Backspace, the arrows, Home/End, Ctrl+A/C/V/X/Z) are never held back; a
// paste is judged by the text it brings. Input methods are off in a guarded box, so composed text
// cannot slip past.
#include <QObject>

#include <functional>

class QLineEdit;

class tTextGate : public QObject
{
public:
    // Whether `text` may enter `box`; when not, it tells the user why (or says nothing).
    using tAdmits = std::function<bool(QLineEdit* box, const QString& text)>;

    tTextGate(tAdmits admits, QObject* parent);

    void Guard(QLineEdit* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowContextMenu(QLineEdit* box, const QPoint& globalPos);
    void PasteChecked(QLineEdit* box);

    tAdmits m_admits;
};
