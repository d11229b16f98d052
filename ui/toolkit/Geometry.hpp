#pragma once

namespace lumo::tk {

// Geometry is in points. Frames have their origin at the bottom left and y growing
// upwards; the toolkit converts to Qt's top-left coordinates itself.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    // A rectangle with no area, such as the zero rectangle.
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool isZero() const { return x == 0 && y == 0 && width == 0 && height == 0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

inline Point MakePoint(double x, double y) {
    return {x, y};
}
inline Size MakeSize(double width, double height) {
    return {width, height};
}
inline Rect MakeRect(double x, double y, double width, double height) {
    return {x, y, width, height};
}
inline constexpr Rect ZeroRect{};

}  // namespace lumo::tk
