/*
 * Runs the heartbeat editor dialog. An opener copies one port's heartbeat field into the shared
 * scratch buffer and shows that buffer as hex text in a read-only view. The event filter sends
 * each typed character to TypeHexDigit, which names the one character to replace and the scratch
 * byte to update. Every caret move goes through PlaceCaret or SnapHexCaret so the caret stays on a
 * digit, and m_placingCaret marks the moves made by this code so the selection handler ignores
 * them. Confirming reads the insertion boxes first, then writes the scratch to the target field,
 * stores the slot and applies the insertions to the working record.
 */
#include "tform3.h"

#include "common/dialog_seam.h"
#include "editors/heartbeat_fields.h"
#include "editors/heartbeat_hex.h"
#include "editors/module_write.h"
#include "ui_tform3.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QTextCursor>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <span>

namespace {

// The declaration of the packet's layout, shown beside the bytes.
const QString kHeartbeatDeclaration =
    QStringLiteral("typedef struct\n"
                   "{\n"
                   "    unsigned char len;    // 0: 默认心跳包， >0，自定义心跳包长度\n"
                   "    unsigned char c1[59]; // 自定义心跳包数据，最末字符建议为0\n"
                   "}\n"
                   "tConfigHeartBeat;");

// Accepts the eight caret-movement keys. The key handler lets these reach the view so that the
// view moves the caret and the selection handler then snaps it.
bool IsNavigationKey(int key)
{
    switch (key)
    {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

} // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TForm3>())
{
    // Without a shared state the dialog owns one, and its target is port 0's field, so a confirm
    // made before any opener still has a field to write into.
    m_ownState = std::make_unique<kx7l::tAppState>();
    m_state = m_ownState.get();
    m_state->g_pHeartbeatTarget = m_state->g_sEditParameters.sRecord.sPort[0].ucUserHeartbeat;
    SetUpControls();
}

// Keeps the caller's state, and its target, unchanged until an opener sets them.
TForm3::TForm3(kx7l::tAppState& state, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TForm3>()), m_state(&state)
{
    SetUpControls();
}

TForm3::~TForm3() = default;

void TForm3::SetUpControls()
{
    Ui::TForm3& ui = *m_ui;
    ui.setupUi(this);
    setFixedSize(size());
    // With no default or auto-default button, Enter in a box clicks nothing, so it cannot confirm
    // or clear the packet.
    for (QPushButton* button : findChildren<QPushButton*>())
    {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // A fixed-pitch font keeps the hex digits lined up in columns.
    QFont hexFont(QStringLiteral("Consolas"), 11);
    hexFont.setStyleHint(QFont::Monospace);
    hexFont.setFixedPitch(true);
    ui.RichEdit1->setFont(hexFont);
    QFont declarationFont = hexFont;
    declarationFont.setPointSize(9);
    ui.Memo1->setFont(declarationFont);
    // The view's text changes only through typed digits (and the loads): the widget itself may
    // move the caret and select, but never edit, paste or take a drop.
    ui.RichEdit1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui.RichEdit1->setUndoRedoEnabled(false);
    ui.RichEdit1->setAcceptDrops(false);
    ui.RichEdit1->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Key presses arrive at the text edit but mouse events arrive at its viewport, so both need
    // the filter.
    ui.RichEdit1->installEventFilter(this);
    ui.RichEdit1->viewport()->installEventFilter(this);
    ui.Memo1->setPlainText(kHeartbeatDeclaration);

    // One validator, parented to the dialog, serves all five boxes; it accepts only ASCII digits,
    // including empty text.
    auto* digitsOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (QLineEdit* box : {ui.Edit1, ui.Edit2, ui.Edit3, ui.Edit4, ui.Edit5})
        box->setValidator(digitsOnly);

    // Both signals go to the same handler because a caret move and a selection change can each
    // happen without the other, and each needs snapping.
    connect(ui.RichEdit1, &QTextEdit::cursorPositionChanged, this, &TForm3::RichEdit1SelectionChange);
    connect(ui.RichEdit1, &QTextEdit::selectionChanged, this, &TForm3::RichEdit1SelectionChange);
    connect(ui.Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    connect(ui.Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
    connect(ui.Button3, &QPushButton::clicked, this, &TForm3::Button3Click);
    connect(ui.Edit1, &QLineEdit::textChanged, this, &TForm3::Edit1Change);
    connect(ui.Edit5, &QLineEdit::textChanged, this, &TForm3::Edit5Change);

    // Loads the scratch even before any opener, so the view always holds the full hex text.
    LoadHexView();
}

void TForm3::OpenOnField(std::uint8_t* field, std::uint8_t slot, const QString& title)
{
    // A null field opens nothing and leaves the target and the scratch as they were.
    if (!field)
        return;
    Ui::TForm3& ui = *m_ui;
    // 1
    show();
    raise();
    activateWindow();
    // 2, 3
    m_state->g_pHeartbeatTarget = field;
    // From here on only the copy is edited; the field itself changes only on confirm.
    std::memcpy(m_state->g_sHeartbeatScratch.data(), field, kx7l::kHeartbeatSize);
    // Reloading puts the caret on the first digit. The slot number set next is clamped, so a slot
    // past the end selects the last insertion slot.
    LoadHexView();
    // 4
    m_state->g_ucHeartbeatSlot =
        static_cast<std::uint8_t>(std::min<std::size_t>(slot, kx7l::kHeartbeatInsertSlots - 1));
    // 5
    ui.Memo1->setPlainText(kHeartbeatDeclaration);
    // Byte 0 is the len field of the declaration, so the indicators follow it.
    ShowPacketKind();
    // 6
    FillInsertBoxes(m_state->g_sHeartbeatInsert[m_state->g_ucHeartbeatSlot]);
    // 7
    setWindowTitle(title);
}

void TForm3::OpenOnPort(int port, std::uint8_t slot, const QString& title)
{
    auto& ports = m_state->g_sEditParameters.sRecord.sPort;
    // Ports are numbered from 1. Port 0, or any port past the array, returns without showing the
    // dialog.
    if (port < 1 || port > static_cast<int>(std::size(ports)))
        return;
    OpenOnField(ports[port - 1].ucUserHeartbeat, slot, title);
}

void TForm3::LoadHexView()
{
    // setPlainText moves the cursor and emits signals; the flag keeps the snap handler from acting
    // on those passing positions.
    m_placingCaret = true;
    m_ui->RichEdit1->setPlainText(QString::fromStdString(kx7l::HeartbeatHexText(m_state->g_sHeartbeatScratch)));
    m_placingCaret = false;
    PlaceCaret(kx7l::HexDigitIndex(0));
}

void TForm3::ShowPacketKind()
{
    // For example, a len byte of 0 checks CheckBox1 and clears CheckBox2; any nonzero len does the
    // reverse.
    const bool custom = m_state->g_sHeartbeatScratch[0] != 0;
    m_ui->CheckBox1->setChecked(!custom);
    m_ui->CheckBox2->setChecked(custom);
}

void TForm3::FillInsertBoxes(const kx7l::tHeartbeatInsert& insert)
{
    Ui::TForm3& ui = *m_ui;
    // Nonzero flags show as checked. Setting the texts of Edit1 and Edit5 also runs their clamp
    // handlers.
    ui.CheckBox3->setChecked(insert.ucInsertMac != 0);
    ui.Edit1->setText(QString::number(insert.iMacPos));
    ui.Edit2->setText(QString::number(insert.iMacLen));
    ui.CheckBox4->setChecked(insert.ucInsertSerial != 0);
    ui.Edit5->setText(QString::number(insert.iSerialPos));
    ui.Edit3->setText(QString::number(insert.iSerialInitial));
    ui.Edit4->setText(QString::number(insert.iSerialStep));
}

void TForm3::PlaceCaret(std::size_t index)
{
    m_placingCaret = true;
    QTextCursor cursor = m_ui->RichEdit1->textCursor();
    // The index is clamped to the end of the text, and setPosition without an anchor also drops
    // any selection.
    cursor.setPosition(static_cast<int>(std::min(index, kx7l::kHexTextLength)));
    m_ui->RichEdit1->setTextCursor(cursor);
    m_placingCaret = false;
}

void TForm3::RichEdit1SelectionChange()
{
    // Skips the moves this form's own code makes; those would otherwise come back through
    // setTextCursor.
    if (m_placingCaret)
        return;
    const QTextCursor cursor = m_ui->RichEdit1->textCursor();
    const auto start = static_cast<std::size_t>(cursor.selectionStart());
    const auto length = static_cast<std::size_t>(cursor.selectionEnd() - cursor.selectionStart());
    // The left arrow is handled in the key handler; whatever else moved the caret onto a blank
    // (Home, a click, the other arrows) goes on to the digit on its right.
    const std::size_t snapped = kx7l::SnapHexCaret(start, kx7l::tHexCaretMove::Other);
    // The key handler types over the character at selectionStart, so a longer drag is reduced to
    // the one character that will be replaced.
    if (length > 1)
    {
        // A longer selection is cut to the one character at its start.
        m_placingCaret = true;
        QTextCursor one = cursor;
        one.setPosition(static_cast<int>(snapped));
        // At the end of the text there is no character to select, so only the caret is placed.
        if (snapped < kx7l::kHexTextLength)
            one.setPosition(static_cast<int>(snapped) + 1, QTextCursor::KeepAnchor);
        m_ui->RichEdit1->setTextCursor(one);
        m_placingCaret = false;
        return;
    }
    // A caret already on a digit is left alone, which also stops the handler calling itself again.
    if (snapped != start)
        PlaceCaret(snapped);
}

void TForm3::RichEdit1Click()
{
    // Typing always overwrites; the block caret shows it.
    if (!m_ui->RichEdit1->overwriteMode())
        m_ui->RichEdit1->setOverwriteMode(true);
}

bool TForm3::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->RichEdit1 && event->type() == QEvent::KeyPress)
        return RichEdit1KeyDown(static_cast<QKeyEvent*>(event));
    if (watched == m_ui->RichEdit1->viewport() && event->type() == QEvent::MouseButtonRelease)
        RichEdit1Click();
    if (watched == m_ui->RichEdit1->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton)
        return true; // no pasting of the selection
    return QDialog::eventFilter(watched, event);
}

bool TForm3::RichEdit1KeyDown(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left && !(event->modifiers() & Qt::ControlModifier))
    {
        // The one move that steps back over a blank, and over a line start onto the line above.
        const auto caret = static_cast<std::size_t>(m_ui->RichEdit1->textCursor().selectionStart());
        // At position 0 the caret stays put instead of wrapping round; otherwise it steps back one
        // place and is then snapped leftward.
        PlaceCaret(kx7l::SnapHexCaret(caret == 0 ? 0 : caret - 1, kx7l::tHexCaretMove::LeftArrow));
        return true;
    }
    // With Control held, navigation keys fall through to the modifier check below and are
    // swallowed.
    if (IsNavigationKey(event->key()) && !(event->modifiers() & Qt::ControlModifier))
        return false; // the view moves the caret; the snap keeps it on a digit
    // Tab leaves the view and Escape closes the dialog, as everywhere in a dialog.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab || event->key() == Qt::Key_Escape)
        return false;
    const QString text = event->text();
    // Only a single character typed without Control or Alt goes on to TypeHexDigit; any other key
    // is swallowed.
    if (text.size() != 1 || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return true;
    const QChar typed = text.front();
    // Swallowing non-ASCII characters means the narrowing cast to char below keeps the value that
    // was typed.
    if (typed.unicode() > 0x7F)
        return true;
    const QTextCursor cursor = m_ui->RichEdit1->textCursor();
    const auto caret = static_cast<std::size_t>(cursor.selectionStart());
    const auto result = kx7l::TypeHexDigit(m_state->g_sHeartbeatScratch, caret, static_cast<char>(typed.unicode()));
    // An empty result leaves both the view and the scratch unchanged, but the key is still
    // swallowed.
    if (!result)
        return true;

    m_placingCaret = true;
    // A cursor on the document replaces exactly one character whatever the overwrite mode; the
    // flag hides that edit's signals.
    QTextCursor edit(m_ui->RichEdit1->document());
    edit.setPosition(static_cast<int>(caret));
    edit.setPosition(static_cast<int>(caret) + 1, QTextCursor::KeepAnchor);
    edit.insertText(QString(QChar(result->cDigit)));
    m_placingCaret = false;
    m_state->g_sHeartbeatScratch[result->uiByte] = result->ucValue;
    // Typing into byte 0 can switch the packet between default and custom, so the indicators are
    // updated again.
    ShowPacketKind();
    // The caret moves on past the digit, onto the next byte after a low digit.
    PlaceCaret(kx7l::SnapHexCaret(caret + 1, kx7l::tHexCaretMove::Other));
    return true;
}

void TForm3::Edit1Change()
{
    // setText emits textChanged once more, but on that second pass the clamped text equals the box
    // text and nothing is set.
    const QString clamped =
        QString::fromStdString(kx7l::ClampedPositionText(m_ui->Edit1->text().toStdString(), kx7l::kMaxMacPos));
    if (clamped != m_ui->Edit1->text())
        m_ui->Edit1->setText(clamped);
}

void TForm3::Edit5Change()
{
    // Same loop as Edit1Change, with the serial position's limit.
    const QString clamped =
        QString::fromStdString(kx7l::ClampedPositionText(m_ui->Edit5->text().toStdString(), kx7l::kMaxSerialPos));
    if (clamped != m_ui->Edit5->text())
        m_ui->Edit5->setText(clamped);
}

void TForm3::Button1Click()
{
    // Zeroing len as well marks the packet as default; the target field and the slot stay
    // unchanged until confirm.
    m_state->g_sHeartbeatScratch.fill(0);
    LoadHexView();
    m_ui->CheckBox1->setChecked(true);
    m_ui->CheckBox2->setChecked(false);
}

// Closes without writing anything; unconfirmed edits stay in the scratch until the next opener
// copies the field over them.
void TForm3::Button3Click() { close(); }

void TForm3::Button2Click()
{
    Ui::TForm3& ui = *m_ui;
    // The boxes are read first: what cannot be stored keeps the dialog open with nothing written.
    const kx7l::tHeartbeatInsertTexts texts{ui.CheckBox3->isChecked(),      ui.Edit1->text().toStdString(),
                                            ui.Edit2->text().toStdString(), ui.CheckBox4->isChecked(),
                                            ui.Edit5->text().toStdString(), ui.Edit3->text().toStdString(),
                                            ui.Edit4->text().toStdString()};
    const auto read = kx7l::ReadHeartbeatInsert(texts);
    // A string alternative holds the warning text; the dialog stays open and the target, the slot
    // and the flags stay as they were.
    if (const auto* why = std::get_if<std::string>(&read))
    {
        kx7l::Dialogs().ShowMessage(kx7l::kSystemCaption, *why, kx7l::tMessageIcon::Warning);
        return;
    }
    const kx7l::tHeartbeatInsertRead& boxes = std::get<kx7l::tHeartbeatInsertRead>(read);

    // 1, 2, 3
    if (m_state->g_pHeartbeatTarget)
        std::memcpy(m_state->g_pHeartbeatTarget, m_state->g_sHeartbeatScratch.data(), kx7l::kHeartbeatSize);
    // Closing comes before the remaining steps, which change only the state.
    close();
    m_state->g_bParametersChanged = true;
    // 4: a MAC run near the end of c1 is shortened so it ends inside it.
    if (boxes.bMacLenShortened)
        ui.Edit2->setText(QString::number(boxes.sInsert.iMacLen));
    // 5
    kx7l::tHeartbeatInsert& slot = m_state->g_sHeartbeatInsert[m_state->g_ucHeartbeatSlot];
    // The whole read insert replaces the slot, and ucCustom records whether the scratch's len byte
    // was nonzero at confirm time.
    slot = boxes.sInsert;
    slot.ucCustom = m_state->g_sHeartbeatScratch[0] != 0 ? 1 : 0;
    // 6: slots 0 and 1 belong to the parameter editor's ports; the MAC shown is the first
    // module found by the UDP search.
    std::array<std::uint8_t, 6> mac{};
    {
        // The lock is held only while the six MAC bytes are copied, not while the insertions are
        // applied.
        std::lock_guard lock(m_state->g_mUdpTableLock);
        std::copy(std::begin((*m_state->g_sUdpModules)[0].ucMAC), std::end((*m_state->g_sUdpModules)[0].ucMAC),
                  mac.begin());
    }
    // The whole slot array is passed, not only the slot that was just edited.
    kx7l::ApplyHeartbeatInsertions(m_state->g_sEditParameters.sRecord, m_state->g_sHeartbeatInsert, mac);
}
