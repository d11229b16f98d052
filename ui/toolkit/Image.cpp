#include "ui/toolkit/Image.hpp"

#include <cmath>
#include <map>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>

#include "ui/toolkit/GraphicsContext.hpp"

namespace lumo::tk {

struct Image::NamedImage {
    QImage bitmap;
    Size size;
};

namespace {

// Covers are a few hundred pixels across; anything that would need more memory than
// this to decode is refused rather than allocated.
constexpr int kDecodeAllocationLimitMiB = 64;

double screenScale() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app ? app->devicePixelRatio() : 1.0;
}

// The format that the bytes announce, for the usual ones. Told it, and told not to look
// further, the reader goes to that format's handler at once rather than loading every
// image plugin to ask each whether it reads the format. Empty: the reader finds out.
QByteArray announcedFormat(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    return {};
}

QImage decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = announcedFormat(bytes);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(format.isEmpty());
    reader.setAllocationLimit(kDecodeAllocationLimitMiB);
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage loadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return decode(file.readAll());
}

std::optional<Image::NamedImage> findNamed(const std::string& name) {
    const QString qname = QString::fromStdString(name);
    QString stem = qname;
    QString suffix;
    if (const int dot = qname.lastIndexOf(u'.'); dot > 0) {
        stem = qname.left(dot);
        suffix = qname.mid(dot);
    }
    const QString folder = QStringLiteral(":/resources/");
    if (screenScale() > 1.0) {
        QImage big = loadFile(folder + stem + QStringLiteral("@2x") + suffix);
        if (!big.isNull()) {
            return Image::NamedImage{big, {big.width() / 2.0, big.height() / 2.0}};
        }
    }
    QImage one = loadFile(folder + qname);
    if (!one.isNull()) {
        return Image::NamedImage{one, {double(one.width()), double(one.height())}};
    }
    return std::nullopt;
}

// Maps a y-up rectangle in an image's points to the bitmap's top-left pixel rectangle.
QRectF sourcePixels(const QImage& bitmap, Size size, const Rect& from) {
    const double sx = bitmap.width() / size.width;
    const double sy = bitmap.height() / size.height;
    return QRectF(from.x * sx, (size.height - from.y - from.height) * sy, from.width * sx,
                  from.height * sy);
}

}  // namespace

Image::Image(QImage bitmap) : bitmap_(std::move(bitmap)) {
    if (!bitmap_.isNull()) {
        const double ratio = bitmap_.devicePixelRatio();
        size_ = {bitmap_.width() / ratio, bitmap_.height() / ratio};
        bitmap_.setDevicePixelRatio(1.0);
    }
}

Image::~Image() = default;

ImagePtr Image::imageNamed(const std::string& name) {
    // Keyed by name and scale. The decoded pixels are shared by every image of the name in
    // use and dropped with the last of them: most named images are drawn once into
    // composed artwork, and their pixels would otherwise stay for the whole run.
    static std::map<std::pair<std::string, bool>, std::weak_ptr<const NamedImage>> cache;
    const auto key = std::make_pair(name, screenScale() > 1.0);
    std::shared_ptr<const NamedImage> named = cache[key].lock();
    if (!named) {
        std::optional<NamedImage> found = findNamed(name);
        if (!found) {
            cache.erase(key);
            return nullptr;
        }
        named = std::make_shared<const NamedImage>(std::move(*found));
        cache[key] = named;
    }
    auto image = std::make_shared<Image>();
    image->bitmap_ = named->bitmap;
    image->size_ = named->size;
    image->named_ = std::move(named);
    return image;
}

ImagePtr Image::initWithSize(Size size) {
    auto image = std::make_shared<Image>();
    image->size_ = size;
    return image;
}

ImagePtr Image::imageWithData(const std::string& bytes) {
    QImage bitmap = decode(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (bitmap.isNull()) {
        return nullptr;
    }
    return std::make_shared<Image>(std::move(bitmap));
}

void Image::ensureBitmap(double scale) {
    const int w = std::max(1, static_cast<int>(std::ceil(size_.width * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(size_.height * scale)));
    if (bitmap_.isNull()) {
        bitmap_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        bitmap_.fill(Qt::transparent);
    }
    if (backgroundColor_) {
        // The background becomes part of the bitmap once something is drawn over it.
        bitmap_ = renderedBitmap(bitmap_.width() / std::max(size_.width, 1e-9));
        backgroundColor_.reset();
    }
}

void Image::lockFocus() {
    if (focusPainter_ || size_.width <= 0 || size_.height <= 0) {
        return;
    }
    ensureBitmap(std::max(1.0, screenScale()));
    named_.reset();  // drawn into, the bitmap is this image's own
    focusPainter_ = std::make_unique<QPainter>(&bitmap_);
    focusPainter_->scale(bitmap_.width() / size_.width, bitmap_.height() / size_.height);
    focusContext_ = std::make_unique<GraphicsContext>(focusPainter_.get(), size_.height, true);
    GraphicsContext::push(focusContext_.get());
}

void Image::unlockFocus() {
    if (!focusPainter_) {
        return;
    }
    GraphicsContext::pop();
    focusContext_.reset();
    focusPainter_->end();
    focusPainter_.reset();
}

void Image::setBackgroundColor(const Color& color) {
    backgroundColor_ = color;
}

QImage Image::renderedBitmap(double scale) const {
    if (!backgroundColor_) {
        return bitmap_;
    }
    const int w = std::max(1, static_cast<int>(std::ceil(size_.width * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(size_.height * scale)));
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.scale(w / size_.width, h / size_.height);
    painter.translate(0, size_.height);
    painter.scale(1, -1);
    painter.fillRect(QRectF(0, 0, size_.width, size_.height),
                     backgroundColor_->brushForFlippedPainter());
    if (!bitmap_.isNull()) {
        painter.save();
        painter.translate(0, size_.height);
        painter.scale(1, -1);
        painter.drawImage(QRectF(0, 0, size_.width, size_.height), bitmap_);
        painter.restore();
    }
    return out;
}

void Image::drawInRect(const Rect& rect, const Rect& fromRect, int operation, double fraction) {
    auto* context = GraphicsContext::currentContext();
    if (!context || !context->painter() || size_.width <= 0 || size_.height <= 0) {
        return;
    }
    if (bitmap_.isNull() && !backgroundColor_) {
        return;
    }
    QPainter* painter = context->painter();
    const double scale = std::max(1.0, painter->device()->devicePixelRatioF());
    const QImage source = backgroundColor_ ? renderedBitmap(scale) : bitmap_;
    const Rect from = fromRect.isZero() ? Rect{0, 0, size_.width, size_.height} : fromRect;
    painter->save();
    painter->setOpacity(painter->opacity() * fraction);
    switch (operation) {
        case CompositingOperationClear:
            painter->setCompositionMode(QPainter::CompositionMode_Clear);
            break;
        case CompositingOperationCopy:
            painter->setCompositionMode(QPainter::CompositionMode_Source);
            break;
        default:
            painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
    }
    // The context is flipped to y-up; flipping once more keeps the picture upright.
    painter->translate(rect.x, rect.y + rect.height);
    painter->scale(1, -1);
    painter->drawImage(QRectF(0, 0, rect.width, rect.height), source,
                       sourcePixels(source, size_, from));
    painter->restore();
}

void Image::drawInRect(const Rect& rect) {
    drawInRect(rect, ZeroRect, CompositingOperationSourceOver, 1.0);
}

}  // namespace lumo::tk
