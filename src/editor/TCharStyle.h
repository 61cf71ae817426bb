#pragma once

#include "platform/TColor.h"

// Font style flags.
using TFontStyles = int;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;

// Colours and font style of one kind of text (comments, numbers, URLs).
struct TCharStyle {
    TColor TextColor = clBlack;
    TColor BkColor = clWhite;
    TFontStyles Style = 0;

    bool operator==(const TCharStyle&) const = default;
};
