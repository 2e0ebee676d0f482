#include "text_gate.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

namespace {

// Whether the line edit would insert the key's text: the widget's own test, so that exactly the
// keys that type something are judged. Ctrl and Ctrl+Shift combinations type nothing; AltGr
// characters do.
bool TypesText(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

} // namespace

tTextGate::tTextGate(tAdmits admits, QObject* parent) : QObject(parent), m_admits(std::move(admits)) {}

void tTextGate::Guard(QLineEdit* box)
{
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    box->installEventFilter(this);
}

bool tTextGate::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box)
        return false;
    switch (event->type())
    {
    case QEvent::KeyPress:
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste))
            return !m_admits(box, QGuiApplication::clipboard()->text());
        if (TypesText(key))
            return !m_admits(box, key->text());
        return false; // an editing or moving key
    }
    case QEvent::Drop:
    {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasText() || m_admits(box, drop->mimeData()->text()))
            return false;
        drop->ignore();
        return true;
    }
    case QEvent::ContextMenu:
        ShowContextMenu(box, static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    case QEvent::MouseButtonRelease:
    {
        // Where the system has a selection clipboard, the middle button pastes from it.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (mouse->button() != Qt::MiddleButton || !clipboard->supportsSelection())
            return false;
        return !m_admits(box, clipboard->text(QClipboard::Selection));
    }
    default:
        return false;
    }
}

void tTextGate::ShowContextMenu(QLineEdit* box, const QPoint& globalPos)
{
    // The box's own menu, with its paste entry sent through the rule: whatever way the entry is
    // tied to the box, that tie is cut and the checked paste put in its place.
    QMenu* menu = box->createStandardContextMenu();
    const QString pasteText = QLineEdit::tr("&Paste");
    for (QAction* action : menu->actions())
        if (action->text().startsWith(pasteText))
        {
            QObject::disconnect(action, nullptr, box, nullptr);
            connect(action, &QAction::triggered, box, [this, box] { PasteChecked(box); });
        }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void tTextGate::PasteChecked(QLineEdit* box)
{
    if (m_admits(box, QGuiApplication::clipboard()->text()))
        box->paste();
}
