// The record views with real text widgets offscreen: the layout listing, the field map and a
// 2224-byte buffer, driven the way the main window drives them (caret moves, then a timer tick).
#include "app/record_view.h"
#include "app/status_bar.h"

#include "model/config_parameters.h"
#include "model/field_map.h"
#include "model/layout_text.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

namespace {

using tRanges = std::vector<std::pair<int, int>>; // (start, length) of contiguous characters

const QColor kBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);

// Every stretch of the document whose background is `colour`, merged across fragments.
tRanges RangesWithBackground(const QTextDocument* doc, const QColor& colour)
{
    tRanges out;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
        {
            const QTextFragment fragment = it.fragment();
            const QBrush brush = fragment.charFormat().background();
            if (brush.style() == Qt::NoBrush || brush.color() != colour)
                continue;
            if (!out.empty() && out.back().first + out.back().second == fragment.position())
                out.back().second += fragment.length();
            else
                out.emplace_back(fragment.position(), fragment.length());
        }
    return out;
}

// The character ranges of bytes [offset, offset + length) in a dump of 16 bytes a line, worked out
// byte by byte: byte b stands at line b/16, column 9 + 3*(b%16), two digits; the bytes of one line
// form one range including the blanks between them.
tRanges ExpectedByteRanges(int offset, int length)
{
    tRanges out;
    for (int b = offset; b < offset + length; ++b)
    {
        const int pos = (b / 16) * 57 + 9 + (b % 16) * 3;
        if (b != offset && b % 16 != 0)
            out.back().second = pos + 2 - out.back().first;
        else
            out.emplace_back(pos, 2);
    }
    return out;
}

class RecordViewTest : public ::testing::Test
{
protected:
    RecordViewTest()
    {
        statusBar.setPanelWidths(QStringLiteral("60,60,100,70,60,80,120,200"));
        listing.setReadOnly(true);
        hexView.setReadOnly(true);
        listing.setPlainText(QString::fromUtf8(kx7l::ParameterLayoutText()));
        for (std::size_t i = 0; i < kx7l::kRecordBufferSize; ++i)
            record.Bytes()[i] = static_cast<std::uint8_t>(i);
    }

    // What the main window does: the caret lands on `line` (counted from 1), the selection-change
    // handler runs, then the 200 ms timer fires.
    void MoveListingCaret(int line, int column = 0, const kx7l::tParameterBuffer* buffer = nullptr)
    {
        QTextCursor cursor(listing.document()->findBlockByNumber(line - 1));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
        listing.setTextCursor(cursor);
        view.ListingCaretMoved();
        view.TimerTick(buffer ? *buffer : record);
    }

    QString HexText(int start, int length) const { return hexView.document()->toPlainText().mid(start, length); }

    QTextEdit hexView;
    QTextEdit listing;
    TStatusBar statusBar;
    tRecordView view{&hexView, &listing, &statusBar};
    kx7l::tParameterBuffer record{};
};

TEST_F(RecordViewTest, ListingMatchesTheFieldMapLines)
{
    // The positions below rely on the listing holding one block per line of the layout text.
    ASSERT_GE(listing.document()->blockCount(), kx7l::kLayoutLineCount);
    EXPECT_TRUE(listing.document()->findBlockByNumber(18).text().startsWith(QStringLiteral("            115200,")));
    EXPECT_EQ(listing.document()->findBlockByNumber(98).text(), QStringLiteral("};"));
}

TEST_F(RecordViewTest, DumpHas139LinesOf16BytesEndingAt08a0)
{
    view.ShowRecordView(record);
    const QTextDocument* doc = hexView.document();
    ASSERT_EQ(doc->blockCount(), 139);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
    {
        ASSERT_EQ(block.text().size(), 56) << block.blockNumber();
        if (block.next().isValid())
        {
            ASSERT_EQ(block.next().position() - block.position(), 57) << "one position per line end";
        }
    }
    EXPECT_EQ(doc->firstBlock().text().left(20), QStringLiteral("0x0000:  00 01 02 03"));
    EXPECT_EQ(doc->lastBlock().text().left(11), QStringLiteral("0x08a0:  A0"));
    EXPECT_TRUE(doc->lastBlock().text().endsWith(QStringLiteral(" AF")));
}

TEST_F(RecordViewTest, FieldLinesHighlightExactlyTheFieldBytesAndTheValueText)
{
    struct tCase
    {
        int iLine;
        int iOffset;
        int iLength;
        QString sValue; // value text highlighted in the listing
    };
    const tCase cases[] = {
        {19, 20, 4, QStringLiteral("115200,")},                 // ulBaudRate of sPort[0]
        {8, 4, 4, QStringLiteral("0xC0A803C8,")},               // ulStaticIP
        {62, 220, 1, QStringLiteral("1,")},                     // ucFlags of sPort[1]
        {89, 388, 40, QStringLiteral("\"KX7L-520网络模块\" ")}, // ucModName: CJK inside, the blank after it too
        {97, 480, 32, QStringLiteral("0x55, 0xAA, 0x00")},      // last bytes of the record
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.iLine);
        MoveListingCaret(c.iLine);
        EXPECT_EQ(RangesWithBackground(hexView.document(), kBlue), ExpectedByteRanges(c.iOffset, c.iLength));
        // The highlighted characters are the field's bytes themselves.
        const tRanges ranges = RangesWithBackground(hexView.document(), kBlue);
        ASSERT_FALSE(ranges.empty());
        EXPECT_EQ(HexText(ranges.front().first, 2),
                  QStringLiteral("%1").arg(c.iOffset & 0xFF, 2, 16, QLatin1Char('0')).toUpper());

        const QTextBlock line = listing.document()->findBlockByNumber(c.iLine - 1);
        const tRanges value = RangesWithBackground(listing.document(), kBlue);
        ASSERT_EQ(value.size(), 1u);
        EXPECT_EQ(listing.document()->toPlainText().mid(value[0].first, value[0].second), c.sValue);
        EXPECT_EQ(value[0].first - line.position(), kx7l::g_asFieldMap[c.iLine].iColumn);
    }
}

TEST_F(RecordViewTest, PortBraceHighlightsTwelveRunsFromFifthByteOfLine2ToEighthOfLine13)
{
    MoveListingCaret(18); // opening brace of sPort[0]: offset 20, 180 bytes
    const tRanges runs = RangesWithBackground(hexView.document(), kBlue);
    ASSERT_EQ(runs.size(), 12u);
    EXPECT_EQ(runs, ExpectedByteRanges(20, 180));
    // First highlighted character: byte 0x14, fifth byte of the second line.
    EXPECT_EQ(runs.front().first, 1 * 57 + 9 + 4 * 3);
    EXPECT_EQ(HexText(runs.front().first, 2), QStringLiteral("14"));
    // Last: byte 0xC7, eighth byte of the thirteenth line.
    const int last = runs.back().first + runs.back().second - 1;
    EXPECT_EQ(last, 12 * 57 + 9 + 7 * 3 + 1);
    EXPECT_EQ(HexText(last - 1, 2), QStringLiteral("C7"));
    // Between runs the line prefixes stay uncoloured.
    EXPECT_EQ(runs[1].first - (runs[0].first + runs[0].second), 1 + 9);
    EXPECT_EQ(HexText(2 * 57, 9), QStringLiteral("0x0020:  "));
    // A brace line has no value text: nothing is coloured in the listing.
    EXPECT_TRUE(RangesWithBackground(listing.document(), kBlue).empty());
}

TEST_F(RecordViewTest, ListingHighlightMovesAndLinesWithoutBytesKeepIt)
{
    MoveListingCaret(19);
    const tRanges first = RangesWithBackground(listing.document(), kBlue);
    ASSERT_EQ(first.size(), 1u);

    // Another value line: the old value turns white, the new one blue.
    MoveListingCaret(20);
    EXPECT_EQ(RangesWithBackground(listing.document(), kWhite), first);
    const tRanges second = RangesWithBackground(listing.document(), kBlue);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(listing.document()->toPlainText().mid(second[0].first, second[0].second), QStringLiteral("8,"));

    // A line that maps no bytes: the listing keeps its highlight, the dump is rewritten without one.
    kx7l::tParameterBuffer changed = record;
    changed.Bytes()[0x10] = 0xEE;
    MoveListingCaret(14, 0, &changed);
    EXPECT_EQ(RangesWithBackground(listing.document(), kBlue), second);
    EXPECT_TRUE(RangesWithBackground(hexView.document(), kBlue).empty());
    EXPECT_EQ(HexText(57 + 9, 2), QStringLiteral("EE"));
    EXPECT_EQ(statusBar.PanelText(4), QStringLiteral("行：14"));
}

TEST_F(RecordViewTest, MovingWithinOneLineChangesNothing)
{
    MoveListingCaret(19);
    const tRanges value = RangesWithBackground(listing.document(), kBlue);

    // Were the line refreshed again, the dump would show this buffer's bytes.
    kx7l::tParameterBuffer changed{};
    MoveListingCaret(19, 30, &changed);
    EXPECT_EQ(HexText(57 + 9, 2), QStringLiteral("10"));
    EXPECT_EQ(RangesWithBackground(hexView.document(), kBlue), ExpectedByteRanges(20, 4));
    EXPECT_EQ(RangesWithBackground(listing.document(), kBlue), value);
    EXPECT_TRUE(RangesWithBackground(listing.document(), kWhite).empty());
}

TEST_F(RecordViewTest, TimerDoesNothingUntilTheListingCaretMoved)
{
    view.TimerTick(record);
    EXPECT_EQ(hexView.document()->toPlainText(), QString());
    EXPECT_TRUE(statusBar.PanelText(4).isEmpty());
}

TEST_F(RecordViewTest, CaretInsideAHighlightDoesNotColourTheNextDump)
{
    MoveListingCaret(19);
    // The user clicks into the blue bytes of the hex view, then picks another field.
    QTextCursor inside(hexView.document());
    inside.setPosition(1 * 57 + 9 + 4 * 3 + 1);
    hexView.setTextCursor(inside);
    MoveListingCaret(20);
    EXPECT_EQ(RangesWithBackground(hexView.document(), kBlue), ExpectedByteRanges(24, 1));
}

TEST_F(RecordViewTest, StatusPanelsShowCaretsAndField)
{
    struct tCase
    {
        int iListingLine;
        int iHexLine; // 0-based block of the hex view
        int iHexColumn;
        const char* sAddress;
        const char* sLength;
    };
    const tCase cases[] = {
        {19, 2, 10, "地址：0x0014", "长度：4"},
        {46, 0, 0, "地址：0x00BC", "长度：12"}, // upper-case hex digits
        {93, 138, 55, "地址：0x01AC", "长度：52"},
        {14, 5, 3, "地址：0x0000", "长度：0"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.iListingLine);
        MoveListingCaret(c.iListingLine);
        EXPECT_EQ(statusBar.PanelText(4), QStringLiteral("行：%1").arg(c.iListingLine));
        QTextCursor cursor(hexView.document()->findBlockByNumber(c.iHexLine));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, c.iHexColumn);
        hexView.setTextCursor(cursor);
        view.HexCaretMoved();
        EXPECT_EQ(statusBar.PanelText(0), QStringLiteral("行：%1").arg(c.iHexLine + 1));
        EXPECT_EQ(statusBar.PanelText(1), QStringLiteral("列：%1").arg(c.iHexColumn + 1));
        EXPECT_EQ(statusBar.PanelText(2), QString::fromUtf8(c.sAddress));
        EXPECT_EQ(statusBar.PanelText(3), QString::fromUtf8(c.sLength));
    }
}

TEST_F(RecordViewTest, HexViewScrollsToTheFieldsFirstLine)
{
    hexView.resize(420, 120);
    hexView.show();
    MoveListingCaret(89); // ucModName: offset 388, dump line 24
    const QRect lineRect = hexView.cursorRect(QTextCursor(hexView.document()->findBlockByNumber(388 / 16)));
    EXPECT_GT(hexView.verticalScrollBar()->value(), 0);
    EXPECT_TRUE(hexView.viewport()->rect().contains(lineRect)) << lineRect.top() << " " << lineRect.bottom();

    MoveListingCaret(14); // nothing to show: back at the top
    EXPECT_EQ(hexView.verticalScrollBar()->value(), 0);
}

TEST_F(RecordViewTest, LinesOutsideTheMapAndShortTextsDoNotCrash)
{
    // Extra lines past the 99 of the listing: rows the map does not have.
    listing.append(QStringLiteral("extra\nmore\nlines"));
    for (const int line : {99, listing.document()->blockCount()})
    {
        MoveListingCaret(line);
        EXPECT_TRUE(RangesWithBackground(hexView.document(), kBlue).empty());
    }
    // A listing far shorter than the map: the value columns lie beyond its lines.
    listing.setPlainText(QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh"));
    MoveListingCaret(8); // row 8 is ulStaticIP: column 4, width 11 on a one-character line
    const tRanges value = RangesWithBackground(listing.document(), kBlue);
    for (const auto& [start, length] : value)
        EXPECT_LE(start + length, listing.document()->characterCount() - 1);
    EXPECT_EQ(RangesWithBackground(hexView.document(), kBlue), ExpectedByteRanges(4, 4));

    // A status bar without panels and views without a listing are tolerated.
    TStatusBar bare;
    QTextEdit hex;
    tRecordView lonely(&hex, nullptr, &bare);
    lonely.ListingCaretMoved();
    lonely.TimerTick(record);
    lonely.HexCaretMoved();
    lonely.ShowRecordView(record);
    EXPECT_EQ(hex.document()->blockCount(), 139);
}

TEST_F(RecordViewTest, HighlightCostsLittleBesideTheRewrite)
{
    using tClock = std::chrono::steady_clock;
    constexpr int kRounds = 100;
    auto timeRounds = [&](int line) {
        QTextCursor cursor(listing.document()->findBlockByNumber(line - 1));
        listing.setTextCursor(cursor);
        const auto start = tClock::now();
        for (int i = 0; i < kRounds; ++i)
            view.ShowRecordView(record);
        return std::chrono::duration<double, std::micro>(tClock::now() - start).count() / kRounds;
    };
    timeRounds(18);                            // warm up
    const double plain = timeRounds(14);       // rewrite only
    const double highlighted = timeRounds(18); // rewrite + 180 bytes in twelve runs
    RecordProperty("rewrite_us", static_cast<int>(plain));
    RecordProperty("rewrite_and_180_byte_highlight_us", static_cast<int>(highlighted));
    std::printf("ShowRecordView: %.0f us without a field, %.0f us with the 180-byte field\n", plain, highlighted);
    EXPECT_LT(highlighted, plain * 4) << "the highlight should stay a small addition to the rewrite";
}

} // namespace
