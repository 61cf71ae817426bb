// Draws the application icon (a database drum with a quill) to PNG files.
// Build and run once when the icon changes:
//   g++ -std=c++20 -fPIC tools/make_icon.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_icon
//   QT_QPA_PLATFORM=offscreen /tmp/make_icon src/app/resources
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

static QImage draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    // The drum: three stacked discs.
    const QColor body(0x2e, 0x6d, 0xa4), rim(0x1d, 0x4a, 0x73), top(0x6f, 0xa8, 0xdc);
    QPainterPath drum;
    drum.addRect(8, 16, 40, 36);
    p.fillPath(drum, body);
    p.setPen(QPen(rim, 1.5));
    for (double y : {28.0, 40.0})
        p.drawArc(QRectF(8, y - 6, 40, 12), 180 * 16, 180 * 16);
    p.setBrush(body);
    p.drawEllipse(QRectF(8, 46, 40, 12));
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(8.75, 16, 38.5, 36), body);
    p.setPen(QPen(rim, 1.5));
    p.drawLine(QPointF(8, 16), QPointF(8, 52));
    p.drawLine(QPointF(48, 16), QPointF(48, 52));
    p.drawArc(QRectF(8, 46, 40, 12), 180 * 16, 180 * 16);
    for (double y : {28.0, 40.0})
        p.drawArc(QRectF(8, y - 6, 40, 12), 180 * 16, 180 * 16);
    p.setBrush(top);
    p.drawEllipse(QRectF(8, 10, 40, 12));

    // The quill: a green leaf-shaped feather across the drum.
    QPainterPath quill;
    quill.moveTo(58, 4);
    quill.cubicTo(46, 8, 34, 22, 28, 44);
    quill.cubicTo(38, 34, 52, 22, 58, 4);
    p.setPen(QPen(QColor(0x1f, 0x5e, 0x20), 1.2));
    p.setBrush(QColor(0x4c, 0xaf, 0x50));
    p.drawPath(quill);
    p.setPen(QPen(QColor(0x1f, 0x5e, 0x20), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(57, 5), QPointF(24, 54));
    return image;
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    for (int size : {32, 64, 256})
        draw(size).save(QStringLiteral("%1/quillwort-%2.png").arg(folder).arg(size));
    return 0;
}
