// Primitive shapes built on the draw state: points, lines, wide lines,
// rectangles, rounded rectangles, ellipses and circles, triangles, arrows,
// buttons, health bars and screen clears. Every shape writes its vertices
// straight into the vertex batch (untextured ones on the white texture) at
// the current drawing depth; nothing here allocates.
//
// Invariants:
// - A shape with a NaN or infinite coordinate draws nothing.
// - Wide lines and arrows whose end points coincide draw nothing.
// - Main thread only.
#pragma once

#include <cstdint>

void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2);
// A line strip through n points {x, y} at the drawing depth in the colour word
// (a path's drawing); nothing when a point is not finite.
void Draw_LineStrip(const float* xy, int32_t n);
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline);
// Draw_RectangleColour filled (a motion grid's cells).
void Draw_RectangleColourFilled(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                                uint32_t c4);
void Draw_RectangleDrawColour(float x1, float y1, float x2, float y2, bool outline);
void Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight, bool outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                          uint32_t centre, uint32_t edge, bool outline);
void Draw_EllipseDrawColour(float x1, float y1, float x2, float y2, bool outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void Draw_Circle(float x, float y, float radius, bool outline);
void Draw_CircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline);
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void Draw_Button(float x1, float y1, float x2, float y2, bool up);
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder);

// Clears of the bound targets (the batch is flushed first); flags 1 colour, 2 depth, 4 stencil.
void Draw_Clear(uint32_t colour);
void Draw_ClearAlpha(uint32_t colour, float alpha);
void Draw_ClearDepth(float depth);
void Draw_ClearStencil(int32_t stencil);
void Draw_ClearExt(bool colourGiven, uint32_t word, bool depthGiven, float depth, bool stencilGiven, int32_t stencil);
// truncate(clamp(a, 0, 1) x 255)
uint32_t AlphaToByte(float alpha);
