#include "vertical_caption.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

constexpr int kCaptionPixelHeight = 12;
// The caption colour: the classic named "green", a darker green than pure 0,255,0.
const QColor kCaptionColour(0x00, 0x80, 0x00);

QFont CaptionFont()
{
    QFont font;
    font.setFamilies(
        {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("SimSun")});
    font.setPixelSize(kCaptionPixelHeight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace

void DrawVerticalCaption(QLabel* image, const QColor& background, const QString& caption, QPoint at)
{
    if (!image)
        return;
    const QSize size = image->size().expandedTo(QSize(1, 1));
    QPixmap pixmap(size);
    pixmap.fill(background);

    QPainter painter(&pixmap);
    painter.setFont(CaptionFont());
    painter.setPen(kCaptionColour);
    const QFontMetrics metrics(painter.font());

    // Vertical CJK layout: each character upright in an em square, the squares stacked down the
    // column whose top-left is `at`. Narrow characters (digits, Latin) are centred in the square.
    // A character advances one em down the column, as a rotated font would advance it along its
    // baseline; the glyph's cell is centred on its em square so the font's leading does not clip it.
    const int em = kCaptionPixelHeight;
    const int lineHeight = metrics.height();
    int top = at.y();
    for (const char32_t code : caption.toUcs4())
    {
        const QString glyph = QString::fromUcs4(&code, 1);
        const int width = std::max(em, metrics.horizontalAdvance(glyph));
        const QRect cell(at.x(), top + em / 2 - lineHeight / 2, width, lineHeight);
        painter.drawText(cell, Qt::AlignHCenter | Qt::AlignVCenter, glyph);
        top += em;
    }
    painter.end();

    image->setPixmap(pixmap);
}
