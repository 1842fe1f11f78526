#pragma once
// Qt drawing the same things the layer's benchmarks time the layer drawing,
// the plain baseline beside them. Everything a drawing needs is made when the
// painter is (fonts, metrics, pictures in the target's own format), so that a
// timed call does Qt's drawing work only. The header is Qt-free: the
// benchmarks above the layer call it like any other part of the layer.

#include "platform/win/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::reference {

// Single-line captions in one face and size, each elided with an ellipsis to
// its cell and left-aligned, vertically centred, in black on a 32-bit image.
class CaptionPainter {
public:
    CaptionPainter(int width, int height, const std::u16string& face, int pixelSize,
                   const std::vector<std::u16string>& captions);
    ~CaptionPainter();
    CaptionPainter(const CaptionPainter&) = delete;
    CaptionPainter& operator=(const CaptionPainter&) = delete;

    void Fill(COLORREF colour);
    // Caption i in cells[i]; as many as there are cells.
    void Draw(const std::vector<RECT>& cells);
    // Whether any pixel of the area differs from the colour.
    bool Inked(const RECT& area, COLORREF background) const;
    const void* Bits() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A 24-bit page of cells, each an optional fill, an optional picture scaled
// into a rectangle (nearest pixel, as the layer stretches) and an optional
// centred caption in the default font, on white.
class PagePainter {
public:
    struct Cell {
        RECT cell{};
        bool filled = false;
        COLORREF fill = 0;
        int picture = -1; // an index from AddPicture, or none
        RECT pictureRect{};
        RECT captionRect{};
        std::u16string caption; // empty: none
    };

    PagePainter(int width, int height);
    ~PagePainter();
    PagePainter(const PagePainter&) = delete;
    PagePainter& operator=(const PagePainter&) = delete;

    // A picture of 24-bit rows (blue, green, red; rows padded to four bytes),
    // converted to the page's format now; answers its index.
    int AddPicture(const void* bits, int width, int height, bool bottomUp);
    int PictureWidth(int picture) const;
    int PictureHeight(int picture) const;
    void Draw(const std::vector<Cell>& cells);
    COLORREF Pixel(int x, int y) const;
    const void* Bits() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform::reference
