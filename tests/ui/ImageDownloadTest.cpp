// Pictures fetched in the background: what arrives, what is dropped, and how the program
// ends while a download is still under way.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <QImage>

#include "tests/support/LoopbackServer.hpp"
#include "tests/support/RunUntil.hpp"
#include "ui/toolkit/ImageDownload.hpp"

namespace lumo::tk {
namespace {

ImagePtr picture() {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return std::make_shared<Image>(image);
}

TEST(ImageDownload, DeliversOnlyTheLastStartsPicture) {
    ImageDownload download;
    download.fetch = [](const std::string& url, const std::atomic<bool>&) {
        return url == "http://img.test/2.jpg" ? picture() : nullptr;
    };
    std::vector<std::string> delivered;
    download.start("http://img.test/1.jpg", [&](ImagePtr) { delivered.push_back("1"); });
    download.start("http://img.test/2.jpg",
                   [&](ImagePtr image) { delivered.push_back(image ? "2" : "2 without"); });
    ASSERT_TRUE(
        test::runUntil([&] { return !delivered.empty() && ImageDownload::running() == 0; }));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(delivered, std::vector<std::string>{"2"});
}

// A fetch that holds its thread until it is given up, with a guard so that a fault fails
// the test instead of hanging it; says whether it was given up.
bool holdUntilCancelled(const std::atomic<bool>& cancelled) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cancelled.load()) {
        if (std::chrono::steady_clock::now() > guard)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A slow host holds up no other download: a picture arrives while another download's fetch
// still hangs, and a new start gives up the fetch of the start it replaces.
TEST(ImageDownload, ADownloadNeverWaitsForAnotherAndANewStartGivesUpTheOld) {
    std::atomic<bool> replacedGaveUp{false};
    ImageDownload hanging;
    hanging.fetch = [](const std::string&, const std::atomic<bool>& cancelled) {
        holdUntilCancelled(cancelled);
        return picture();
    };
    bool hangingDelivered = false;
    hanging.start("http://slow.test/1.jpg", [&](ImagePtr) { hangingDelivered = true; });

    ImageDownload download;
    download.fetch = [&](const std::string& url, const std::atomic<bool>& cancelled) {
        if (url == "http://img.test/2.jpg")
            return picture();
        replacedGaveUp = holdUntilCancelled(cancelled);
        return picture();
    };
    std::vector<std::string> delivered;
    download.start("http://img.test/1.jpg", [&](ImagePtr) { delivered.push_back("1"); });
    download.start("http://img.test/2.jpg",
                   [&](ImagePtr image) { delivered.push_back(image ? "2" : "2 without"); });
    // Until the replaced fetch's thread is back in the pool; the hanging one still runs.
    ASSERT_TRUE(test::runUntil(
        [&] { return !delivered.empty() && replacedGaveUp && ImageDownload::running() == 1; }));
    EXPECT_EQ(delivered, std::vector<std::string>{"2"});
    EXPECT_FALSE(hangingDelivered);

    ImageDownload::finishAll(std::chrono::seconds(5));
    EXPECT_EQ(ImageDownload::running(), 0u);
}

// The real fetch opens only web addresses: a picture that is there as a file is not read,
// and a host that refuses gives no picture either.
TEST(ImageDownload, OnlyAWebAddressIsFetched) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const std::string file = std::string(LUMO_TEST_RUNTIME_DIR) + "/image-download-cover.png";
    ASSERT_TRUE(image.save(QString::fromStdString(file), "PNG"));
    const std::string addresses[] = {
        "file://" + file, file, "ftp://127.0.0.1/cover.jpg", "not a url",
        // Port 9 on loopback: nothing listens, the refusal comes at once.
        "http://127.0.0.1:9/mpic/cover.jpg"};
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        ImageDownload download;  // the real fetch
        bool delivered = false;
        ImagePtr picture;
        download.start(address, [&](ImagePtr image) {
            delivered = true;
            picture = std::move(image);
        });
        ASSERT_TRUE(test::runUntil([&] { return delivered; }));
        EXPECT_EQ(picture, nullptr);
    }
}

// At the end of the program a download that would wait for a silent host is given up, and
// its thread ends long before the download's own time-out.
TEST(ImageDownload, FinishAllGivesUpWhatIsStillUnderWay) {
    test::SilentListener silent;
    ASSERT_GT(silent.port, 0);
    ImageDownload download;  // the real fetch
    bool delivered = false;
    download.start("http://127.0.0.1:" + std::to_string(silent.port) + "/cover.jpg",
                   [&](ImagePtr) { delivered = true; });
    ASSERT_EQ(ImageDownload::running(), 1u);
    // Well inside the picture's own time-out of ten seconds.
    ImageDownload::finishAll(std::chrono::seconds(5));
    EXPECT_EQ(ImageDownload::running(), 0u);
}

}  // namespace
}  // namespace lumo::tk
