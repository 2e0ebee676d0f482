#include "record_view.h"

#include "status_bar.h"

#include "common/hex_dump.h"
#include "model/field_map.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace {

constexpr int kBytesPerLine = 16;

// The map row of a listing line (counted from 1); lines the map does not know show nothing.
kx7l::tFieldMap RowOf(int line)
{
    if (line < 0 || line >= kx7l::kFieldMapRows)
        return {0, 0, 0, 0};
    return kx7l::g_asFieldMap[static_cast<std::size_t>(line)];
}

// Merges a background colour into [start, start + length) of `doc`, clamped to the document, so a
// stale position or a shorter text can never reach past its end. Only the background changes.
void PaintBackground(QTextDocument* doc, int start, int length, const QColor& colour)
{
    const int last = doc->characterCount() - 1; // the final paragraph separator is not selectable
    const int from = std::clamp(start, 0, last);
    const int to = std::clamp(start + std::max(length, 0), 0, last);
    if (to <= from)
        return;
    // Both views are read-only: colouring is not an edit the user could undo, so keep it off the
    // undo stack, which would otherwise grow with every refresh.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setBackground(colour);
    cursor.mergeCharFormat(format);
    doc->setUndoRedoEnabled(undo);
}

const QColor kHighlight(0, 0, 255);
const QColor kUnhighlight(255, 255, 255);

} // namespace

tRecordView::tRecordView(QTextEdit* hexView, QTextEdit* listing, TStatusBar* statusBar)
    : m_hexView(hexView), m_listing(listing), m_statusBar(statusBar)
{
}

int tRecordView::ListingCaretLine() const { return m_listing ? m_listing->textCursor().blockNumber() : 0; }

QString tRecordView::DumpText(const kx7l::tParameterBuffer& record)
{
    // One position per line end, so every dump line takes exactly kDumpLineChars positions.
    QString text = QString::fromLatin1(kx7l::HexDump(record.Bytes(), kBytesPerLine));
    text.remove(QLatin1Char('\r'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1); // the last line end would only add an empty paragraph
    return text;
}

void tRecordView::ShowRecordView(const kx7l::tParameterBuffer& record)
{
    m_currentLine = ListingCaretLine() + 1;
    if (m_statusBar)
        m_statusBar->SetPanelText(4, QStringLiteral("行：%1").arg(m_currentLine));
    if (!m_hexView)
        return;

    // Replace the document's text directly: the view's own setPlainText would carry the caret's
    // character format over the whole new text, so a caret resting in a blue run would turn
    // every byte blue. Undo is off for the rewrite, so nothing piles up per refresh. The caret is
    // put back where the user left it (at the start until then): the rewrite alone would leave
    // it at the end of the new text, and the panels it drives would say "行：139".
    QTextDocument* doc = m_hexView->document();
    const int caret = m_hexView->textCursor().position();
    doc->setPlainText(DumpText(record));
    QTextCursor kept(doc);
    kept.setPosition(std::clamp(caret, 0, doc->characterCount() - 1));
    m_hexView->setTextCursor(kept);
    m_hexView->verticalScrollBar()->setValue(0);
    m_hexView->horizontalScrollBar()->setValue(0);

    const kx7l::tFieldMap row = RowOf(m_currentLine);
    if (row.iLength <= 0 || row.iOffset < 0)
        return;

    ScrollHexLineIntoView(row.iOffset / kBytesPerLine);

    // The field's bytes, line by line: a run of n bytes is n*3-1 characters (no trailing blank),
    // and the next run starts n*3+9 positions on, at the first byte of the following line.
    int start = (row.iOffset / kBytesPerLine) * kx7l::kDumpLineChars + (row.iOffset % kBytesPerLine) * 3 +
                kx7l::kDumpFirstByteColumn;
    int left = row.iLength;
    int n = std::min(kBytesPerLine - row.iOffset % kBytesPerLine, left);
    const int end = doc->characterCount() - 1;
    while (left > 0 && start < end)
    {
        PaintBackground(doc, start, n * 3 - 1, kHighlight);
        left -= n;
        start += n * 3 + kx7l::kDumpFirstByteColumn;
        n = std::min(kBytesPerLine, left);
    }
}

void tRecordView::ScrollHexLineIntoView(int line)
{
    const QTextBlock block = m_hexView->document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    // Scrolling the bar rather than moving the caret keeps the hex view's caret (and the panels it
    // drives) where the user left it.
    const QRect shown = m_hexView->viewport()->rect();
    QTextCursor cursor(block);
    const QRect lineRect = m_hexView->cursorRect(cursor); // viewport coordinates
    QScrollBar* bar = m_hexView->verticalScrollBar();
    if (lineRect.bottom() > shown.bottom())
        bar->setValue(bar->value() + lineRect.bottom() - shown.bottom());
    else if (lineRect.top() < shown.top())
        bar->setValue(bar->value() + lineRect.top() - shown.top());
}

void tRecordView::HexCaretMoved()
{
    if (!m_hexView || !m_statusBar)
        return;
    const QTextCursor cursor = m_hexView->textCursor();
    const kx7l::tFieldMap row = RowOf(m_currentLine);
    m_statusBar->SetPanelText(0, QStringLiteral("行：%1").arg(cursor.blockNumber() + 1));
    m_statusBar->SetPanelText(1, QStringLiteral("列：%1").arg(cursor.positionInBlock() + 1));
    m_statusBar->SetPanelText(
        2,
        QStringLiteral("地址：0x") +
            QStringLiteral("%1").arg(static_cast<quint32>(row.iOffset) & 0xFFFFu, 4, 16, QLatin1Char('0')).toUpper());
    m_statusBar->SetPanelText(3, QStringLiteral("长度：%1").arg(row.iLength));
}

void tRecordView::ListingLoaded()
{
    m_lastProcessedLine = ListingCaretLine();
    m_currentLine = m_lastProcessedLine + 1;
    m_lineChanged = false;
}

void tRecordView::MoveListingCaretToLine(int line)
{
    const QTextBlock block = m_listing->document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    m_listing->setTextCursor(QTextCursor(block));
    m_listing->ensureCursorVisible();
}

void tRecordView::ListingCaretMoved()
{
    if (ListingCaretLine() != m_lastProcessedLine)
        m_lineChanged = true;
}

void tRecordView::TimerTick(const kx7l::tParameterBuffer& editRecord)
{
    const int caretLine = ListingCaretLine();
    if (!m_lineChanged || caretLine == m_lastProcessedLine)
        return;
    RefreshListing(editRecord);
    m_lastProcessedLine = caretLine;
}

void tRecordView::RefreshListing(const kx7l::tParameterBuffer& editRecord)
{
    ShowRecordView(editRecord);
    const kx7l::tFieldMap row = RowOf(m_currentLine);
    if (row.iLength <= 0 || m_currentLine == m_highlightLine || !m_listing)
        return;

    QTextDocument* doc = m_listing->document();
    if (m_highlightStart >= 0)
        PaintBackground(doc, m_highlightStart, m_highlightLength, kUnhighlight);

    const QTextBlock block = doc->findBlockByNumber(m_currentLine - 1);
    if (!block.isValid())
        return;
    // Never past the end of the line, so a map that disagrees with the text cannot colour the next one.
    const int column = std::clamp(row.iColumn, 0, block.length() - 1);
    m_highlightStart = block.position() + column;
    m_highlightLength = std::clamp(row.iWidth, 0, block.length() - 1 - column);
    m_highlightLine = m_currentLine;
    PaintBackground(doc, m_highlightStart, m_highlightLength, kHighlight);
}
