// kx7l-draw-wiring OUTPUT.bmp: paints the module's wiring picture shown on the "模块接线图" page.
// Run at build time so the picture is made from this source, never kept as a binary in git.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>

namespace {

// One header pin: the name printed at the pad, the use written after the wire, and the colour of
// both the wire and that text.
struct tPin
{
    // Read as Latin-1 when drawn.
    const char* name;
    // Read as UTF-8 when drawn.
    const char* use;
    QColor colour;
};

// Array order is pin order: the index plus one is the number drawn before each name, so the twelve
// rows are numbered 1 to 12 from the top.
const tPin kPins[] = {
    {"VCC", "3.3V 电源 (≥200mA)", QColor(200, 0, 0)},
    {"GND", "电源地", QColor(0, 0, 0)},
    {"TXD1", "串口1 发送 → 用户RXD", QColor(0, 90, 200)},
    {"RXD1", "串口1 接收 ← 用户TXD", QColor(0, 150, 80)},
    {"TXD2", "串口2 发送 (预留)", QColor(120, 120, 120)},
    {"RXD2", "串口2 接收 (预留)", QColor(120, 120, 120)},
    {"IO1", "低电平: 串口参数设置 9600bps", QColor(170, 80, 0)},
    {"IO3", "上电低电平: ISP固件下载 115200bps", QColor(170, 80, 0)},
    {"IO4", "上电低电平: 固定IP 192.168.3.200", QColor(170, 80, 0)},
    {"RST", "复位, 低电平有效", QColor(120, 0, 160)},
    {"LINK", "网络连接指示, 低电平点亮LED", QColor(0, 120, 120)},
    {"GND", "电源地", QColor(0, 0, 0)},
};

void DrawPicture(QImage& image)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A QImage starts with undefined contents, so it is filled white before anything is drawn on
    // it.
    p.fillRect(image.rect(), Qt::white);

    QFont title(QStringLiteral("WenQuanYi Micro Hei"));
    title.setPixelSize(22);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 12, image.width(), 32), Qt::AlignCenter, QStringLiteral("KX7L-520 模块接线图"));

    // The module: a board with the RJ45 socket on its left and the pin header on its right.
    const QRect board(60, 70, 230, 400);
    p.setPen(QPen(QColor(0, 70, 0), 2));
    p.setBrush(QColor(20, 120, 60));
    p.drawRoundedRect(board, 8, 8);
    p.setBrush(QColor(200, 200, 200));
    p.setPen(QPen(Qt::black, 1));
    // The socket starts at x 30, 30 px left of the board, so it juts out past the board's left
    // edge.
    const QRect rj45(30, 210, 90, 110);
    p.drawRect(rj45);
    // Eight contacts spaced 12 px apart: the first at y 222 and the last at 306, all within the
    // socket's bottom edge at 319.
    for (int i = 0; i < 8; ++i)
        p.fillRect(rj45.x() + 8, rj45.y() + 12 + i * 12, 18, 6, QColor(210, 170, 40));

    QFont text(QStringLiteral("WenQuanYi Micro Hei"));
    text.setPixelSize(14);
    p.setFont(text);
    p.setPen(Qt::white);
    p.drawText(QRect(board.x() + 70, board.y() + 20, 150, 24), Qt::AlignCenter, QStringLiteral("KX7L-520"));
    p.drawText(QRect(board.x() + 70, board.y() + 44, 150, 24), Qt::AlignCenter, QStringLiteral("串口转以太网模块"));
    p.drawText(QRect(rj45.right() + 6, rj45.center().y() - 10, 90, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("RJ45 网口"));

    // The header: one pad per pin, a wire out to the right and the pin's use.
    const int pitch = 26;
    // The rows start at y 170 and are 26 px apart, so row 12 lies at 456, inside the board's
    // bottom edge at 469.
    const int firstY = board.y() + 100;
    for (int i = 0; i < static_cast<int>(std::size(kPins)); ++i)
    {
        const tPin& pin = kPins[i];
        const int y = firstY + i * pitch;
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(230, 190, 60));
        // A 14 px pad centred on the row, ending 8 px inside the board's right edge, where the
        // wire begins.
        p.drawRect(board.right() - 22, y - 7, 14, 14);
        p.setPen(Qt::white);
        p.drawText(QRect(board.right() - 110, y - 10, 82, 20), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("%1 %2").arg(i + 1).arg(QString::fromLatin1(pin.name)));
        p.setPen(QPen(pin.colour, 3));
        // The wire runs from the pad out to 90 px past the board, and the use text starts 8 px
        // further on.
        p.drawLine(board.right() - 8, y, board.right() + 90, y);
        p.setPen(pin.colour);
        p.drawText(QRect(board.right() + 98, y - 10, 400, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8(pin.use));
    }

    p.setPen(Qt::black);
    text.setPixelSize(13);
    p.setFont(text);
    // The note sits at y 490, below the last row, and wraps within the image width less 80 px.
    p.drawText(QRect(60, 490, image.width() - 80, 60), Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("注: 串口为3.3V TTL电平, 接RS232设备需加电平转换; TXD与RXD交叉连接; "
                              "IO1/IO3/IO4 平时悬空或接高电平。"));
}

} // namespace

int main(int argc, char** argv)
{
    // A platform set by the caller is kept; otherwise the offscreen platform lets the tool run
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts and text drawing need the application object, so it is created before any painting.
    QGuiApplication app(argc, argv);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: kx7l-draw-wiring OUTPUT.bmp\n");
        return 2;
    }
    // A 24-bit RGB image, saved as BMP below.
    QImage image(760, 560, QImage::Format_RGB888);
    DrawPicture(image);
    // A failed save returns 1, which keeps it apart from the usage error's 2.
    if (!image.save(QString::fromLocal8Bit(argv[1]), "BMP"))
    {
        std::fprintf(stderr, "kx7l-draw-wiring: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
