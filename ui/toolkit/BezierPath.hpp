#pragma once

#include <QPainterPath>

#include "ui/toolkit/Geometry.hpp"

namespace lumo::tk {

enum LineCapStyle : int {
    ButtLineCapStyle = 0,
    RoundLineCapStyle = 1,
    SquareLineCapStyle = 2,
};

enum WindingRule : int {
    NonZeroWindingRule = 0,
    EvenOddWindingRule = 1,
};

// A path in the y-up coordinates of the current graphics context.
class BezierPath {
  public:
    static BezierPath bezierPath() { return {}; }
    static BezierPath bezierPathWithRect(const Rect& rect);
    static BezierPath bezierPathWithRoundedRect(const Rect& rect, double xRadius, double yRadius);

    void moveToPoint(Point point);
    void lineToPoint(Point point);
    void closePath();

    void setLineWidth(double width) { lineWidth_ = width; }
    double lineWidth() const { return lineWidth_; }
    void setLineCapStyle(int style) { capStyle_ = style; }
    int lineCapStyle() const { return capStyle_; }
    void setWindingRule(int rule);
    int windingRule() const { return windingRule_; }

    // Stroke and fill use the colour last `set` in the current graphics context.
    void stroke() const;
    void fill() const;
    // Intersects the current context's clip with the path, for as long as the context
    // lasts.
    void addClip() const;

    const QPainterPath& qpath() const { return path_; }

  private:
    QPainterPath path_;
    double lineWidth_ = 1.0;
    int capStyle_ = ButtLineCapStyle;
    int windingRule_ = NonZeroWindingRule;
};

}  // namespace lumo::tk
