// What a song change composes after the song has gone to the media player: the default
// background from its named picture, a cover's background and the round icon, drawn
// offscreen at a ratio of 1, beside a bare copy of a canvas-sized bitmap (the floor).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QImage>

#include "resources/Resources.hpp"
#include "ui/Artwork.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Image.hpp"

namespace {

using lumo::tk::Image;
using lumo::tk::ImagePtr;

// A cover of the usual size, in a colour that is not flat (PNG and drawing both see it).
ImagePtr cover() {
    QImage image(500, 500, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(x % 256, y % 256, (x + y) % 256));
    return std::make_shared<Image>(image);
}

// The floor: a fresh bitmap of the background canvas's size filled and copied.
void BM_CanvasFill(benchmark::State& state) {
    for (auto _ : state) {
        QImage canvas(400, 413, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QImage copy = canvas.copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}
BENCHMARK(BM_CanvasFill)->Unit(benchmark::kMillisecond);

// The default background as a song change would make it with nothing kept: its picture
// decoded, then composed with the band and the mask (each decoded too).
void BM_DefaultBackgroundFromNothing(benchmark::State& state) {
    for (auto _ : state) {
        ImagePtr canvas = lumo::composeAppBackground(Image::imageNamed("bgimage.png"));
        benchmark::DoNotOptimize(canvas.get());
    }
}
BENCHMARK(BM_DefaultBackgroundFromNothing)->Unit(benchmark::kMillisecond);

void BM_CoverBackground(benchmark::State& state) {
    const ImagePtr picture = cover();
    for (auto _ : state) {
        ImagePtr canvas = lumo::composeAppBackground(picture);
        benchmark::DoNotOptimize(canvas.get());
    }
}
BENCHMARK(BM_CoverBackground)->Unit(benchmark::kMillisecond);

// The same with the band and the mask held decoded for the run (about 630 KiB at a ratio
// of 1) rather than decoded from the compiled-in pictures at each song change.
void BM_CoverBackgroundPicturesHeld(benchmark::State& state) {
    const ImagePtr picture = cover();
    const ImagePtr band = Image::imageNamed("imageCover.png");
    const ImagePtr mask = Image::imageNamed("mask.png");
    for (auto _ : state) {
        ImagePtr canvas = lumo::composeAppBackground(picture);
        benchmark::DoNotOptimize(canvas.get());
    }
    benchmark::DoNotOptimize(band.get());
    benchmark::DoNotOptimize(mask.get());
}
BENCHMARK(BM_CoverBackgroundPicturesHeld)->Unit(benchmark::kMillisecond);

void BM_CoverIcon(benchmark::State& state) {
    const ImagePtr picture = cover();
    for (auto _ : state) {
        ImagePtr icon = lumo::composeAppIcon(picture);
        benchmark::DoNotOptimize(icon.get());
    }
}
BENCHMARK(BM_CoverIcon)->Unit(benchmark::kMillisecond);

// The same with the icon's overlay held decoded.
void BM_CoverIconOverlayHeld(benchmark::State& state) {
    const ImagePtr picture = cover();
    const ImagePtr overlay = Image::imageNamed("music.png");
    for (auto _ : state) {
        ImagePtr icon = lumo::composeAppIcon(picture);
        benchmark::DoNotOptimize(icon.get());
    }
    benchmark::DoNotOptimize(overlay.get());
}
BENCHMARK(BM_CoverIconOverlayHeld)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lumo::tk::initializeToolkit();
    lumo::initResources();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
