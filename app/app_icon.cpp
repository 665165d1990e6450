/*
 * Renders one vector design separately for each icon size, so the small icons are drawn at their
 * own resolution rather than shrunk from a large bitmap.
 */
#include "app/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace app {
namespace {

QPixmap drawShield(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined, so the area around the shield must be cleared.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Coordinates below lie in a 64 by 64 square; at size 16 the factor is 0.25, making the 3-unit
    // outline 0.75 pixels wide.
    painter.scale(size / 64.0, size / 64.0);

    QPainterPath shield;
    shield.moveTo(32, 3);
    shield.cubicTo(42, 9, 52, 10, 58, 10);
    shield.cubicTo(58, 36, 50, 52, 32, 61);
    shield.cubicTo(14, 52, 6, 36, 6, 10);
    shield.cubicTo(12, 10, 22, 9, 32, 3);
    shield.closeSubpath();

    QLinearGradient fill(0, 0, 0, 64);
    fill.setColorAt(0, QColor(0x3d, 0x8b, 0xe8));
    fill.setColorAt(1, QColor(0x0b, 0x3c, 0x8c));
    painter.setPen(QPen(QColor(0x06, 0x22, 0x55), 3));
    painter.setBrush(fill);
    painter.drawPath(shield);

    QPainterPath keyhole;
    keyhole.addEllipse(QPointF(32, 26), 8, 8);
    QPainterPath stem;
    stem.moveTo(28, 29);
    stem.lineTo(36, 29);
    stem.lineTo(39, 48);
    stem.lineTo(25, 48);
    stem.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // Circle and stem overlap from y 29 to 34; united() fills that area, which one odd-even path
    // would leave open.
    painter.drawPath(keyhole.united(stem));
    return pixmap;
}

}  // namespace

QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(drawShield(size));
    return icon;
}

}  // namespace app
