#pragma once
// The record views of the UDP page: RichEdit3 holds the hex dump of a record buffer, RichEdit4 the
// annotated layout listing. Moving the caret in the listing highlights the line's value text and
// the field's bytes in blue; StatusBar2 panels 0 to 4 say where the carets and the field are.
#include "model/config_parameters.h"

#include <QString>

class QTextEdit;
class TStatusBar;

class tRecordView
{
public:
    tRecordView(QTextEdit* hexView, QTextEdit* listing, TStatusBar* statusBar);

    // Rewrites the hex view from `record` and highlights the field of the current listing line.
    void ShowRecordView(const kx7l::tParameterBuffer& record);

    // RichEdit3MouseDown / RichEdit3SelectionChange: caret line and column, field address and length.
    void HexCaretMoved();
    // After the listing got its text: the line the caret now rests on counts as processed, so
    // loading the text is not taken for a move of the user's.
    void ListingLoaded();
    // Puts the listing caret at the start of `line` (from 0) and scrolls it into view, as the
    // parameter editor does after an edit; the window's own step then highlights the value.
    void MoveListingCaretToLine(int line);
    // RichEdit4SelectionChange: notes that the listing caret went to another line.
    void ListingCaretMoved();
    // Timer1Timer: when the listing caret is on a line not yet processed, refresh with `editRecord`.
    void TimerTick(const kx7l::tParameterBuffer& editRecord);

    int CurrentListingLine() const { return m_currentLine; }

private:
    void RefreshListing(const kx7l::tParameterBuffer& editRecord);
    int ListingCaretLine() const;
    void ScrollHexLineIntoView(int line);
    // The 2224-byte dump as the view holds it: lines joined by '\n', one position per line end.
    static QString DumpText(const kx7l::tParameterBuffer& record);

    QTextEdit* m_hexView;
    QTextEdit* m_listing;
    TStatusBar* m_statusBar;

    int m_currentLine = 1;        // caret line of the listing + 1
    int m_lastProcessedLine = -1; // caret line (0-based) last refreshed
    bool m_lineChanged = false;
    int m_highlightStart = -1; // value text highlighted last in the listing
    int m_highlightLength = 0;
    int m_highlightLine = -1;
};
