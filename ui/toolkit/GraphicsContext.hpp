#pragma once

#include <QBrush>

class QPainter;

namespace lumo::tk {

enum ImageInterpolation : int {
    ImageInterpolationDefault = 0,
    ImageInterpolationNone = 1,
    ImageInterpolationLow = 2,
    ImageInterpolationHigh = 3,
};

// The surface that drawing goes to. Contexts form a stack: a view's paint pushes one for
// its drawRect, Image::lockFocus pushes one for the image, and the top one is current.
// Its painter is already flipped so that y grows upwards from the bottom-left corner.
class GraphicsContext {
  public:
    // The painter must stay alive while the context is used; `height` is the surface's
    // height in points, used to flip the painter (when `flip` is true) and to draw images
    // upright.
    GraphicsContext(QPainter* painter, double height, bool flip = true);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The top of the stack, or null when nothing is being drawn.
    static GraphicsContext* currentContext();
    static void push(GraphicsContext* context);
    static void pop();

    static void saveGraphicsState();
    static void restoreGraphicsState();

    QPainter* painter() const { return painter_; }
    double height() const { return height_; }

    void setImageInterpolation(int interpolation);
    int imageInterpolation() const { return interpolation_; }

    // What Color::set chose; strokes and fills use it.
    const QBrush& currentBrush() const { return brush_; }
    void setCurrentBrush(const QBrush& brush) { brush_ = brush; }

  private:
    QPainter* painter_;
    double height_;
    int interpolation_ = ImageInterpolationDefault;
    QBrush brush_{Qt::black};
};

// Pushes a context for the lifetime of the scope.
class GraphicsContextScope {
  public:
    GraphicsContextScope(QPainter* painter, double height, bool flip = true);
    ~GraphicsContextScope();
    GraphicsContextScope(const GraphicsContextScope&) = delete;
    GraphicsContextScope& operator=(const GraphicsContextScope&) = delete;
    GraphicsContext& context() { return context_; }

  private:
    GraphicsContext context_;
};

}  // namespace lumo::tk
