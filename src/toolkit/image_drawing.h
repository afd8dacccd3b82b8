#pragma once

// Drawing the skin's images as the image attributes of layouts describe them
// ("a.png", or "file='a.png' source='..' dest='..' corner='..' fade='..'").
// Toolkit-internal.
#include <QImage>
#include <QPainter>
#include <QRect>

#include "toolkit/types.h"

namespace DuiLib::detail {

// An image attribute value, parsed.
struct ImageSpec {
    CDuiString file;
    RECT source{};  // the part of the image drawn (all of it without hasSource)
    RECT dest{};    // where in the control's rectangle (all of it without hasDest)
    RECT corner{};  // the borders kept unscaled when stretching (with hasCorner)
    bool hasSource = false;
    bool hasDest = false;
    bool hasCorner = false;
    int fade = 255;  // opacity, 0 to 255
};

// Reads the key='value' form (keys file or res, source, dest, corner, fade);
// a value without '=' is the file name alone.
ImageSpec ParseImageSpec(const CDuiString& value);

// Stretches source of image over target while its corners (widths in c) keep
// their size: the nine-slice drawing of borders and rounded frames.
void DrawNineSlice(QPainter& painter, const QRect& target, const QImage& image, const QRect& source,
                   const RECT& c);

// Draws the image an attribute value names into rc; false when the value
// names no image, the image is missing or broken, or nothing would show.
bool DrawSkinImage(QPainter& painter, const RECT& rc, const CDuiString& value);

}  // namespace DuiLib::detail
