#pragma once

#include <QPoint>
#include <QRect>
#include <algorithm>

// Where things are in the editor's window, in the view's pixels: the gutter at the left, then two
// pixels of margin, then the text area, whose cells form a grid of one character width by one line
// height. Plain arithmetic, so that hit tests and the margin line are checked without a display.
struct TMemoLayout {
    int CharWidth = 8;
    int LineHeight = 16;
    int Width = 0; // of the view, without frame and scroll bars
    int Height = 0;
    bool GutterVisible = true;
    int GutterWidth = 45;

    int TextLeft() const { return (GutterVisible && GutterWidth > 2 ? GutterWidth : 0) + 2; }
    int TextTop() const { return 0; }
    QRect TextArea() const { return QRect(TextLeft(), TextTop(), std::max(0, Width - TextLeft()), Height); }
    QRect Gutter() const { return QRect(0, 0, GutterVisible ? GutterWidth : 0, Height); }
    int ColumnsThatFit() const { return std::max(0, (TextArea().width() - 1) / std::max(1, CharWidth)); }
    int RowsThatFit() const { return std::max(0, (TextArea().height() - 1) / std::max(1, LineHeight)); }
    // Cell (column, row) of the window, counted from the left column and the top line.
    QRect Cell(int column, int row) const {
        return QRect(TextLeft() + column * CharWidth, TextTop() + row * LineHeight + 1, CharWidth,
                     LineHeight);
    }
    QRect Row(int row) const { return QRect(0, TextTop() + row * LineHeight + 1, Width, LineHeight); }
    // The cell under a point; points left of or above the text give negative parts.
    QPoint PointToCell(QPoint p) const {
        return QPoint(floorDiv(p.x() - TextLeft(), CharWidth), floorDiv(p.y() - TextTop(), LineHeight));
    }
    int RightMarginX(int rightMargin, int leftColumn) const {
        return CharWidth * (rightMargin - leftColumn) + TextLeft();
    }
    bool InGutter(QPoint p) const { return GutterVisible && p.x() >= 0 && p.x() < GutterWidth; }

private:
    static int floorDiv(int a, int b) {
        b = std::max(1, b);
        return a >= 0 ? a / b : -((-a + b - 1) / b);
    }
};
