#include "platform/gui/ColorMap.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

QColor systemColor(int index) {
    const QPalette pal = QGuiApplication::palette();
    switch (index) {
    case 0:  // scroll bar
    case 15: // button face
        return pal.color(QPalette::Active, QPalette::Button);
    case 1:  // desktop
    case 4:  // menu
    case 10: // active border
    case 11: // inactive border
    case 30: // menu bar
        return pal.color(QPalette::Active, QPalette::Window);
    case 2:  // active caption
    case 13: // highlight
    case 27: // gradient active caption
    case 29: // menu highlight
        return pal.color(QPalette::Active, QPalette::Highlight);
    case 3:  // inactive caption
    case 28: // gradient inactive caption
        return pal.color(QPalette::Inactive, QPalette::Highlight);
    case 5: // window
        return pal.color(QPalette::Active, QPalette::Base);
    case 6:  // window frame
    case 21: // 3D dark shadow
        return pal.color(QPalette::Active, QPalette::Shadow);
    case 7: // menu text
        return pal.color(QPalette::Active, QPalette::WindowText);
    case 8: // window text
        return pal.color(QPalette::Active, QPalette::Text);
    case 9:  // caption text
    case 14: // highlighted text
        return pal.color(QPalette::Active, QPalette::HighlightedText);
    case 12: // application workspace
    case 16: // button shadow
        return pal.color(QPalette::Active, QPalette::Dark);
    case 17: // grey text
        return pal.color(QPalette::Disabled, QPalette::Text);
    case 18: // button text
        return pal.color(QPalette::Active, QPalette::ButtonText);
    case 19: // inactive caption text
        return pal.color(QPalette::Inactive, QPalette::HighlightedText);
    case 20: // button highlight
        return pal.color(QPalette::Active, QPalette::Light);
    case 22: // 3D light
        return pal.color(QPalette::Active, QPalette::Midlight);
    case 23: // tooltip text
        return pal.color(QPalette::Active, QPalette::ToolTipText);
    case 24: // tooltip background
        return pal.color(QPalette::Active, QPalette::ToolTipBase);
    case 26: // hot-tracked item
        return pal.color(QPalette::Active, QPalette::Link);
    default:
        return pal.color(QPalette::Active, QPalette::WindowText);
    }
}

} // namespace

QColor ToQColor(TColor color) {
    if (color == clNone)
        return QColor(Qt::transparent);
    if (IsSystemColor(color))
        return systemColor(int(color & 0xFF));
    return QColor(ColorRed(color), ColorGreen(color), ColorBlue(color));
}

TColor FromQColor(const QColor& color) {
    if (color.alpha() == 0)
        return clNone;
    return RGBColor(color.red(), color.green(), color.blue());
}
