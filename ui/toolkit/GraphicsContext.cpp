/*
 * Keeps the stack of drawing surfaces and prepares the painter of each. A context is pushed before
 * drawing and popped afterwards, and drawing code asks for the top one instead of being handed a
 * painter. GraphicsContextScope ties that push and pop to a block.
 */
#include "ui/toolkit/GraphicsContext.hpp"

#include <vector>

#include <QPainter>

namespace lumo::tk {

namespace {
// The contexts being drawn into, innermost last: the current one is the program's, as
// drawing happens on the main thread alone.
std::vector<GraphicsContext*>& stack() {
    static std::vector<GraphicsContext*> contexts;
    return contexts;
}
}  // namespace

GraphicsContext::GraphicsContext(QPainter* painter, double height, bool flip)
    : painter_(painter), height_(height) {
    // The translation has to come before the scaling: on a surface 100 high, a y of 10 then lands
    // 100 - 10 = 90 from the top.
    if (flip && painter_) {
        painter_->translate(0, height);
        painter_->scale(1, -1);
    }
    if (painter_) {
        painter_->setRenderHint(QPainter::Antialiasing, true);
        painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
    }
}

GraphicsContext::~GraphicsContext() {
    auto& s = stack();
    // Removes every entry for this context, so a context destroyed without a pop leaves no
    // dangling pointer on the stack.
    std::erase(s, this);
}

GraphicsContext* GraphicsContext::currentContext() {
    auto& s = stack();
    return s.empty() ? nullptr : s.back();
}

void GraphicsContext::push(GraphicsContext* context) {
    stack().push_back(context);
}

void GraphicsContext::pop() {
    auto& s = stack();
    if (!s.empty()) {
        s.pop_back();
    }
}

void GraphicsContext::saveGraphicsState() {
    // Only the painter's state is saved; the brush and interpolation held by the context are not.
    if (auto* c = currentContext(); c && c->painter_) {
        c->painter_->save();
    }
}

void GraphicsContext::restoreGraphicsState() {
    if (auto* c = currentContext(); c && c->painter_) {
        c->painter_->restore();
    }
}

void GraphicsContext::setImageInterpolation(int interpolation) {
    interpolation_ = interpolation;
    if (painter_) {
        painter_->setRenderHint(QPainter::SmoothPixmapTransform,
                                interpolation != ImageInterpolationNone);
    }
}

GraphicsContextScope::GraphicsContextScope(QPainter* painter, double height, bool flip)
    : context_(painter, height, flip) {
    GraphicsContext::push(&context_);
}

GraphicsContextScope::~GraphicsContextScope() {
    GraphicsContext::pop();
}

}  // namespace lumo::tk
