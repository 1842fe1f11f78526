/*
 * Value classes that add constructors, arithmetic and tests to the window system's POINT, SIZE and
 * RECT without adding data members. Each converts back to the plain struct, and CRect also to its
 * pointer, so they pass straight to the layer's functions; rectangle tests treat the right and
 * bottom edges as outside.
 */
#pragma once
// The framework's value classes over the window system's POINT, SIZE and
// RECT. Qt-free. Rectangles keep exclusive right and bottom edges.

#include "platform/win/WinUser.h"

class CPoint : public POINT {
public:
    // Leaves x and y uninitialised, as a plain POINT would be; set them before reading.
    CPoint() = default;
    CPoint(int x0, int y0)
    {
        x = x0;
        y = y0;
    }
    CPoint(POINT p) : POINT(p) {}
    // A point packed into a message's lParam (signed 16-bit words).
    explicit CPoint(LPARAM lp)
    {
        x = GET_X_LPARAM(lp);
        y = GET_Y_LPARAM(lp);
    }
    void Offset(int dx, int dy)
    {
        x += dx;
        y += dy;
    }
    CPoint operator+(POINT p) const { return {x + p.x, y + p.y}; }
    CPoint operator-(POINT p) const { return {x - p.x, y - p.y}; }
};

class CSize : public SIZE {
public:
    CSize() = default;
    CSize(int w, int h)
    {
        cx = w;
        cy = h;
    }
    CSize(SIZE s) : SIZE(s) {}
};

class CRect : public RECT {
public:
    // Leaves all four edges uninitialised; use SetRectEmpty or a constructor before reading.
    CRect() = default;
    CRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& r) : RECT(r) {}
    // Example: top-left (10, 20) with size 30 x 40 gives the rectangle 10, 20, 40, 60.
    CRect(POINT topLeft, SIZE size)
    {
        left = topLeft.x;
        top = topLeft.y;
        right = left + size.cx;
        bottom = top + size.cy;
    }
    // Negative for an inverted rectangle, since nothing here normalises the edges.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return {Width(), Height()}; }
    CPoint TopLeft() const { return {left, top}; }
    CPoint BottomRight() const { return {right, bottom}; }
    // Integer division truncates toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
    CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
    // Empty means no area, inverted rectangles included; 5, 5, 5, 5 is empty but not null, since
    // IsRectNull needs all four edges zero.
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Right and bottom are exclusive: 0, 0, 10, 10 holds (9, 9) but not (10, 10).
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    void InflateRect(int dx, int dy)
    {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    // Moves each edge outward by its own amount; DeflateRect below moves them inward by negating
    // the amounts.
    void InflateRect(int l, int t, int r, int b)
    {
        left -= l;
        top -= t;
        right += r;
        bottom += b;
    }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }
    BOOL EqualRect(const RECT* r) const { return ::EqualRect(this, r); }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    // Two CRects compare by the first form, a CRect and a plain RECT (either
    // side) by the second; != is the negation the language derives.
    bool operator==(const CRect& r) const { return ::EqualRect(this, &r) != FALSE; }
    bool operator==(const RECT& r) const { return ::EqualRect(this, &r) != FALSE; }
};
