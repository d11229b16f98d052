/*
 * Records geometry in a QPainterPath and paints it through the GraphicsContext that is current at
 * the time of the call. Building a path needs no context; stroke, fill and addClip look one up and
 * do nothing if it or its painter is missing. The brush is read from the context when painting, so
 * the colour has to be set before stroke or fill, not before the path is built.
 */
#include "ui/toolkit/BezierPath.hpp"

#include <QPainter>
#include <QPen>

#include "ui/toolkit/GraphicsContext.hpp"

namespace lumo::tk {

BezierPath BezierPath::bezierPathWithRect(const Rect& rect) {
    BezierPath p;
    p.path_.addRect(QRectF(rect.x, rect.y, rect.width, rect.height));
    return p;
}

BezierPath BezierPath::bezierPathWithRoundedRect(const Rect& rect, double xRadius, double yRadius) {
    BezierPath p;
    p.path_.addRoundedRect(QRectF(rect.x, rect.y, rect.width, rect.height), xRadius, yRadius);
    return p;
}

void BezierPath::moveToPoint(Point point) {
    path_.moveTo(point.x, point.y);
}

void BezierPath::lineToPoint(Point point) {
    path_.lineTo(point.x, point.y);
}

void BezierPath::closePath() {
    path_.closeSubpath();
}

// A value other than EvenOddWindingRule fills as non-zero, while windingRule() still returns the
// number passed in.
void BezierPath::setWindingRule(int rule) {
    windingRule_ = rule;
    path_.setFillRule(rule == EvenOddWindingRule ? Qt::OddEvenFill : Qt::WindingFill);
}

void BezierPath::stroke() const {
    auto* context = GraphicsContext::currentContext();
    if (!context || !context->painter()) {
        return;
    }
    Qt::PenCapStyle cap = Qt::FlatCap;
    if (capStyle_ == RoundLineCapStyle) {
        cap = Qt::RoundCap;
    } else if (capStyle_ == SquareLineCapStyle) {
        cap = Qt::SquareCap;
    }
    // The pen takes the whole brush rather than a colour, so a pattern colour tiles along the line
    // too.
    QPen pen(context->currentBrush(), lineWidth_, Qt::SolidLine, cap, Qt::MiterJoin);
    QPainter* painter = context->painter();
    // A zero-length line (Qt drops a line to the current point) still paints a dot with
    // round or square caps.
    bool degenerate = path_.elementCount() > 0;
    // A lone moveToPoint counts as degenerate, having no second element that could differ; an
    // empty path does not.
    for (int i = 1; i < path_.elementCount() && degenerate; ++i) {
        degenerate = QPointF(path_.elementAt(i)) == QPointF(path_.elementAt(0));
    }
    if (degenerate) {
        if (cap == Qt::FlatCap) {
            return;
        }
        const QPointF c = path_.elementAt(0);
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(context->currentBrush());
        // With a width of 4 at (10, 10), r is 2 and either dot spans 8 to 12 both ways.
        const double r = lineWidth_ / 2;
        if (cap == Qt::RoundCap) {
            painter->drawEllipse(c, r, r);
        } else {
            painter->drawRect(QRectF(c.x() - r, c.y() - r, lineWidth_, lineWidth_));
        }
        painter->restore();
        return;
    }
    painter->strokePath(path_, pen);
}

void BezierPath::fill() const {
    auto* context = GraphicsContext::currentContext();
    if (!context || !context->painter()) {
        return;
    }
    context->painter()->fillPath(path_, context->currentBrush());
}

void BezierPath::addClip() const {
    auto* context = GraphicsContext::currentContext();
    if (!context || !context->painter()) {
        return;
    }
    QPainter* painter = context->painter();
    // The first clip has nothing to intersect and replaces; later ones only narrow the area.
    painter->setClipPath(path_, painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

}  // namespace lumo::tk
