// Side captions drawn into a label offscreen: the pixmap fills the label, the background shows
// around the text, and the green text stands in a tall narrow column starting where it was asked.
#include "app/vertical_caption.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// A pixel counts as green only when its green channel beats both red and blue by more than 30, so
// the grey, white and black backgrounds used here never match.
bool IsGreenish(QRgb pixel) { return qGreen(pixel) > qRed(pixel) + 30 && qGreen(pixel) > qBlue(pixel) + 30; }

TEST(VerticalCaption, FillsTheLabelAndDrawsATallGreenColumn)
{
    struct tCase
    {
        QSize sLabel;
        QColor cBackground;
        QString sCaption;
        QPoint pAt;
    };
    const tCase cases[] = {
        {{50, 255}, QColor(240, 240, 240), QStringLiteral("端口2，串口2，暂不支持"), {20, 20}},
        {{32, 120}, QColor(212, 208, 200), QStringLiteral("串口更新固件"), {16, 1}},
        {{40, 160}, QColor(255, 255, 255), QStringLiteral("串口参数设置"), {4, 30}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.sCaption.toStdString());
        QLabel label;
        label.resize(c.sLabel);
        DrawVerticalCaption(&label, c.cBackground, c.sCaption, c.pAt);

        const QPixmap pixmap = label.pixmap();
        ASSERT_EQ(pixmap.size(), c.sLabel);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
        // Forcing full alpha makes the expected colour comparable with pixels read from the RGB32
        // image, whose alpha is always opaque.
        const QRgb background = c.cBackground.rgb() | 0xFF000000u;
        EXPECT_EQ(image.pixel(0, 0), background);
        EXPECT_EQ(image.pixel(c.sLabel.width() - 1, c.sLabel.height() - 1), background);

        // The box starts inverted, so the first green pixel sets all four edges; if right is still
        // -1 afterwards, nothing green was drawn.
        int left = image.width(), right = -1, top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (IsGreenish(image.pixel(x, y)))
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << "no green pixel drawn";
        const int columns = right - left + 1;
        const int rows = bottom - top + 1;
        // One upright character per em down the column: about 12 pixels per character.
        EXPECT_GT(rows, columns * 3);
        // The last character is left out to allow slack. For example, the six-character "串口参数设置"
        // needs at least 60 rows, and the twelve-character first caption needs 132.
        EXPECT_GE(rows, 12 * (c.sCaption.size() - 1));
        EXPECT_LE(columns, 14);
        // The glyphs may begin up to one pixel left of, and two pixels above, the requested point.
        EXPECT_GE(left, c.pAt.x() - 1);
        EXPECT_GE(top, c.pAt.y() - 2);
    }
}

TEST(VerticalCaption, RedrawReplacesThePreviousPicture)
{
    QLabel label;
    label.resize(30, 100);
    DrawVerticalCaption(&label, Qt::white, QStringLiteral("串口参数设置"), {8, 1});
    // An empty caption on black must leave every pixel opaque black (0xFF000000), which shows that
    // the first caption did not survive the redraw.
    DrawVerticalCaption(&label, Qt::black, QString(), {8, 1});
    const QImage image = label.pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), 0xFF000000u) << x << "," << y;
}

} // namespace
