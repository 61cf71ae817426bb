#pragma once

#include "platform/TColor.h"

#include <QImage>
#include <QString>
#include <vector>

// A list of equally sized small images addressed by index (tree state images, markup "idx:" pictures,
// editor markers).
class TImageList {
public:
    TImageList(int width = 16, int height = 16) : width_(width), height_(height) {}

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(images_.size()); }

    // Adds one image, scaled to the list's size when it differs. Returns its index.
    int Add(const QImage& image);
    // Cuts a horizontal strip into images of the list's width; pixels of `transparent` become clear.
    // Returns the number of images added (0 when the strip cannot be read).
    int AddStrip(const QImage& strip, TColor transparent = clNone);
    // Loads a strip from a file or a Qt resource path (":/...").
    int LoadStrip(const QString& path, TColor transparent = clNone);
    void Clear() { images_.clear(); }

    // A copy of one image; a null image when the index is outside the list.
    QImage Image(int index) const;

private:
    int width_;
    int height_;
    std::vector<QImage> images_;
};
