#pragma once

#include "platform/TColor.h"

#include <QColor>

// The one mapping of stored colour values to Qt colours: RGB values directly, system colours
// through the application palette, clNone as transparent.
QColor ToQColor(TColor color);

// The stored value of an opaque Qt colour (alpha is dropped).
TColor FromQColor(const QColor& color);
