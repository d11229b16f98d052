#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "net/AudioDownload.hpp"
#include "tests/support/CaseName.hpp"
#include "tests/support/LoopbackServer.hpp"

namespace {

using namespace lumo;
using lumo::test::LoopbackServer;
using lumo::test::TestAuthority;
using State = net::AudioDownload::State;

// Bytes that tell where in the song they stand.
std::string songBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // The pattern repeats after 251 bytes, since 7 and 251 share no factor: it starts 0, 7, 14 and
    // comes back to 0 at index 251. A piece that is lost or shifted by another distance therefore
    // fails the comparison.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}

void addSongRoutes(LoopbackServer& self, LoopbackServer* elsewhere) {
    auto& s = self.server;
    s.Get(R"(/song/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(songBytes(std::stoul(req.matches[1])), "audio/mpeg");
    });
    s.Get(R"(/hop/(\d+))", [&self](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        res.set_redirect(self.url(left == 0 ? "/song/5000" : "/hop/" + std::to_string(left - 1)),
                         left % 2 ? 301 : 307);
    });
    s.Get(R"(/away/(.*))", [elsewhere](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(elsewhere->url("/" + req.matches[1].str()), 302);
    });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    // An address whose signature has run out, and one taken away for good.
    s.Get("/expired", [](const httplib::Request&, httplib::Response& res) {
        res.status = 403;
        res.set_content("expired", "text/plain");
    });
    s.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
        res.status = 410;
        res.set_content("gone", "text/plain");
    });
    s.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const std::size_t size = std::stoul(req.matches[1]);
        res.set_chunked_content_provider(
            "audio/mpeg", [size](std::size_t offset, httplib::DataSink& sink) {
                const std::string part(std::min<std::size_t>(100, size - offset), 'c');
                sink.write(part.data(), part.size());
                if (offset + part.size() == size)
                    sink.done();
                return true;
            });
    });
    // Half the promised bytes, then the connection closes.
    s.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        const std::string bytes = songBytes(20000);
        res.set_content_provider(bytes.size(), "audio/mpeg",
                                 [bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= bytes.size() / 2)
                                         return false;
                                     return sink.write(bytes.data() + offset, bytes.size() / 2);
                                 });
    });
    // A start, then nothing more until the client goes away.
    s.Get("/falls-silent", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100000, "audio/mpeg",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0)
                                         return sink.write(std::string(1000, 's').data(), 1000);
                                     while (sink.is_writable())
                                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                     return false;
                                 });
    });
}

// Waits for the news of each download on the test's thread.
class NewsBoard {
  public:
    std::function<void()> listener() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++news_;
            changed_.notify_all();
        };
    }
    // Until the download has ended (Complete, TooLarge or Failed), within the limit. The
    // download is asked with the board's mutex let go: its news may come under locks of its
    // own, and the two are never taken the other way round.
    bool awaitEnd(const net::AudioDownload& download,
                  std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(mutex_);
        for (;;) {
            const int seen = news_;
            lock.unlock();
            const State s = download.state();
            lock.lock();
            if (s == State::Complete || s == State::TooLarge || s == State::Failed)
                return true;
            if (!changed_.wait_until(lock, deadline, [&] { return news_ != seen; }))
                return false;
        }
    }
    int news() {
        std::lock_guard lock(mutex_);
        return news_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int news_ = 0;
};

// One http origin, a second http origin it redirects to, and an https origin whose
// certificate only the test's own authority vouches for; made once for the program.
TestAuthority* authority_ = nullptr;
LoopbackServer* one_ = nullptr;
LoopbackServer* other_ = nullptr;
LoopbackServer* secure_ = nullptr;

class AudioDownloads : public ::testing::Test {
  protected:
    // GoogleTest runs this once for each suite, so for AudioDownloads and again for
    // DownloadOutcome, which inherits it; the teardown between them deletes the first set.
    static void SetUpTestSuite() {
        authority_ = new TestAuthority;
        ASSERT_TRUE(authority_->ok) << "openssl could not make the test's authority";
        one_ = new LoopbackServer;
        other_ = new LoopbackServer;
        secure_ = new LoopbackServer(authority_);
        // All three servers exist by now, because the routes store the pointer to the other server
        // as it is at this moment. The secure server points to a plain one, which gives the
        // redirect from https to http.
        addSongRoutes(*one_, other_);
        addSongRoutes(*other_, one_);
        addSongRoutes(*secure_, one_);
        secure_->server.Get("/secure-hop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(secure_->url("/song/5000"), 301);
        });
        ASSERT_TRUE(one_->start());
        ASSERT_TRUE(other_->start());
        ASSERT_TRUE(secure_->start());
    }
    static void TearDownTestSuite() {
        // The authority goes last because the secure server was built from it.
        delete secure_;
        delete other_;
        delete one_;
        delete authority_;
    }

    // The default cap is 1048576 bytes, far above the songs used here. The silence limit of one
    // second is well under the total of 20 seconds, which is also how long awaitEnd waits by
    // default.
    static net::AudioDownload::Limits limits(std::size_t cap = 1 << 20) {
        net::AudioDownload::Limits l;
        l.transfer.maxBytes = cap;
        l.transfer.totalTimeout = std::chrono::milliseconds(20000);
        l.transfer.certificateAuthorityFile = authority_->caFile;
        l.silenceTimeout = std::chrono::milliseconds(1000);
        return l;
    }

    // Copies just the bytes that have arrived, so the unfilled rest of the storage is not
    // compared. The length is passed because song bytes can be zero, which would end a plain C
    // string. Without storage the result is empty.
    static std::string held(const net::AudioDownload& download) {
        const auto storage = download.storage();
        return storage ? std::string(reinterpret_cast<const char*>(storage->bytes.get()),
                                     download.arrived())
                       : std::string();
    }
};

struct DownloadCase {
    const char* name;
    // A function, not a string, because the cases are built before SetUpTestSuite has made the
    // servers, when one_ is still null. The lambdas capture nothing, so they convert to plain
    // pointers.
    std::string (*url)();
    std::size_t cap;
    State end;
    std::string (*finalAddress)();  // where it came from (Complete) or can be streamed (TooLarge)
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const DownloadCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadOutcome : public AudioDownloads,
                        public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadOutcome, EndsAsTheAddressAndTheCapSay) {
    const DownloadCase& c = GetParam();
    NewsBoard board;
    net::AudioDownload download(c.url(), limits(c.cap), board.listener());
    ASSERT_TRUE(board.awaitEnd(download));
    EXPECT_EQ(download.state(), c.end);
    // Reads as an implication: a Complete download must also be finished, while the other states
    // are left open.
    EXPECT_TRUE(download.finished() || download.state() != State::Complete);
    // Failed cases carry a null pointer here, as no final address is expected of them.
    if (c.finalAddress) {
        EXPECT_EQ(download.finalAddress(), c.finalAddress());
    }
    if (c.end == State::Complete) {
        EXPECT_EQ(held(download), songBytes(5000));
        EXPECT_EQ(download.size(), 5000u);
    } else {
        // A download that did not complete either has no known size or holds fewer bytes than that
        // size.
        EXPECT_TRUE(download.size() == 0 || download.arrived() < download.size());
    }
    EXPECT_GE(board.news(), 1);
}

// The cases sit on both sides of each limit: three redirects pass and four fail, and a song of
// 5000 bytes completes under a cap of 5000 but is TooLarge under 4999. PastTheCap also goes
// through a redirect, so its final address must be the other server's, not the one first asked.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadOutcome,
    ::testing::Values(
        DownloadCase{"Whole", [] { return one_->url("/song/5000"); }, 5000, State::Complete,
                     [] { return one_->url("/song/5000"); }},
        DownloadCase{"ThreeRedirects", [] { return one_->url("/hop/2"); }, 5000, State::Complete,
                     [] { return one_->url("/song/5000"); }},
        DownloadCase{"ToAnotherHost", [] { return one_->url("/away/song/5000"); }, 5000,
                     State::Complete, [] { return other_->url("/song/5000"); }},
        DownloadCase{"WithinHttps", [] { return secure_->url("/secure-hop"); }, 5000,
                     State::Complete, [] { return secure_->url("/song/5000"); }},
        DownloadCase{"FourRedirects", [] { return one_->url("/hop/3"); }, 5000, State::Failed,
                     nullptr},
        DownloadCase{"FromHttpsToHttp", [] { return secure_->url("/away/song/5000"); }, 5000,
                     State::Failed, nullptr},
        DownloadCase{"ToAFile", [] { return one_->url("/to-file"); }, 5000, State::Failed, nullptr},
        DownloadCase{"NotAWebAddress", [] { return std::string("file:///etc/passwd"); }, 5000,
                     State::Failed, nullptr},
        DownloadCase{"Missing", [] { return one_->url("/missing"); }, 5000, State::Failed, nullptr},
        DownloadCase{"Refused",
                     [] { return "http://127.0.0.1:" + std::to_string(test::refusedPort()) + "/"; },
                     5000, State::Failed, nullptr},
        DownloadCase{"CutShort", [] { return one_->url("/cut"); }, 1 << 20, State::Failed, nullptr},
        DownloadCase{"FallsSilent", [] { return one_->url("/falls-silent"); }, 1 << 20,
                     State::Failed, nullptr},
        // Past the cap, or with no length to hold it by: where it can be streamed from.
        DownloadCase{"PastTheCap", [] { return one_->url("/away/song/5000"); }, 4999,
                     State::TooLarge, [] { return other_->url("/song/5000"); }},
        DownloadCase{"NoLength", [] { return one_->url("/chunked/5000"); }, 1 << 20,
                     State::TooLarge, [] { return one_->url("/chunked/5000"); }}),
    test::NamedCase());

struct StatusCase {
    const char* name;
    std::string (*url)();
    long status;  // what the download tells of the last answer
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadStatus : public AudioDownloads, public ::testing::WithParamInterface<StatusCase> {};

// A holder tells an address that was refused (and will not come back) from one that could
// not be reached, by the last answer's status, also after a redirect.
TEST_P(DownloadStatus, IsTheLastAnswersStatus) {
    const StatusCase& c = GetParam();
    NewsBoard board;
    net::AudioDownload download(c.url(), limits(), board.listener());
    ASSERT_TRUE(board.awaitEnd(download));
    EXPECT_EQ(download.status(), c.status);
    EXPECT_EQ(download.state() == State::Complete, c.status == 200);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadStatus,
    ::testing::Values(
        StatusCase{"Whole", [] { return one_->url("/song/5000"); }, 200},
        StatusCase{"Redirected", [] { return one_->url("/hop/1"); }, 200},
        StatusCase{"Expired", [] { return one_->url("/expired"); }, 403},
        StatusCase{"ExpiredElsewhere", [] { return one_->url("/away/expired"); }, 403},
        StatusCase{"Gone", [] { return one_->url("/gone"); }, 410},
        StatusCase{"Missing", [] { return one_->url("/missing"); }, 404},
        StatusCase{"Refused",
                   [] { return "http://127.0.0.1:" + std::to_string(test::refusedPort()) + "/"; },
                   0}),
    test::NamedCase());

TEST_F(AudioDownloads, TlsIsVerified) {
    net::AudioDownload::Limits untrusting = limits();
    // With the test's authority withdrawn, nothing vouches for the server's certificate. The same
    // song is reached over https in the WithinHttps case, so the missing authority is what makes
    // this one fail.
    untrusting.transfer.certificateAuthorityFile.clear();
    NewsBoard board;
    net::AudioDownload download(secure_->url("/song/5000"), untrusting, board.listener());
    ASSERT_TRUE(board.awaitEnd(download));
    EXPECT_EQ(download.state(), State::Failed);
}

// A reader is given the bytes as they come, before the whole song has arrived.
TEST_F(AudioDownloads, AReaderHasTheBytesAsTheyArrive) {
    const std::string bytes = songBytes(40000);
    std::mutex gate;
    std::condition_variable opened;
    bool secondHalf = false;
    // After what its handler uses, so that its thread has stopped before they go.
    LoopbackServer slow;
    slow.server.Get("/song", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(bytes.size(), "audio/mpeg",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // The first call sends 20000 bytes at once. The second, at
                                     // offset 20000, holds back until the test opens the gate, or
                                     // for 10 seconds at most, so a failed test can't block the
                                     // server's thread for good.
                                     if (offset >= bytes.size() / 2) {
                                         std::unique_lock lock(gate);
                                         opened.wait_for(lock, std::chrono::seconds(10),
                                                         [&] { return secondHalf; });
                                     }
                                     return sink.write(bytes.data() + offset, bytes.size() / 2);
                                 });
    });
    ASSERT_TRUE(slow.start());
    NewsBoard board;
    net::AudioDownload download(slow.url("/song"), limits(), board.listener());
    std::atomic<bool> interrupted{false};
    std::size_t offset = 0;
    // One wait may return fewer bytes than the first half, so the counts are added up until 20000
    // is reached.
    while (offset < bytes.size() / 2)
        offset += download.waitForBytes(offset, interrupted);
    // The gate is still closed, so the download can't have ended and must hold exactly the first
    // half.
    EXPECT_EQ(download.state(), State::Arriving);
    EXPECT_EQ(held(download), bytes.substr(0, bytes.size() / 2));
    {
        // Set under the same mutex the provider waits with, so the change can't fall between its
        // check and its sleep and be missed.
        std::lock_guard lock(gate);
        secondHalf = true;
    }
    opened.notify_all();
    while (offset < bytes.size()) {
        const std::size_t more = download.waitForBytes(offset, interrupted);
        // A 0 would leave offset where it is and the loop would never end, so the test stops
        // there.
        ASSERT_GT(more, 0u);
        offset += more;
    }
    ASSERT_TRUE(board.awaitEnd(download));
    EXPECT_EQ(download.state(), State::Complete);
    EXPECT_EQ(held(download), bytes);
    // At the end of a complete song there is nothing to wait for, and 0 comes back.
    EXPECT_EQ(download.waitForBytes(bytes.size(), interrupted), 0u);
}

// What a listener does with the download it hears from, on the download's thread.
struct ListenerCase {
    const char* name;
    const char* path;
    bool cancels;             // cancels at the first news
    std::vector<State> told;  // the state the listener read at each news
};

void PrintTo(const ListenerCase& c, std::ostream* os) {
    *os << c.name;
}

class ListenerAsks : public AudioDownloads, public ::testing::WithParamInterface<ListenerCase> {};

// The listener is told with no lock of the download held: it may read the download and
// cancel it from within the news.
TEST_P(ListenerAsks, TheDownloadItHearsFrom) {
    const ListenerCase& c = GetParam();
    std::mutex mutex;
    std::condition_variable changed;
    net::AudioDownload* heard = nullptr;  // set once the download is made
    std::vector<State> told;
    bool ended = false;
    const auto listener = [&] {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return heard != nullptr; }))
            return;
        net::AudioDownload* download = heard;
        lock.unlock();
        const State s = download->state();
        if (c.cancels)
            download->cancel();
        lock.lock();
        told.push_back(s);
        ended = ended || c.cancels || s == State::Complete || s == State::Failed ||
                s == State::TooLarge;
        changed.notify_all();
    };
    auto download = std::make_unique<net::AudioDownload>(one_->url(c.path), limits(), listener);
    std::unique_lock lock(mutex);
    heard = download.get();
    changed.notify_all();
    if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return ended; })) {
        // Its thread is stuck on the download's own mutex: a cancel would be stuck with it.
        download.release();
        FAIL() << "the listener was not told the download's end";
    }
    lock.unlock();
    ASSERT_TRUE(download->waitUntilFinished(std::chrono::seconds(20)));
    lock.lock();
    EXPECT_EQ(told, c.told);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerAsks,
    ::testing::Values(
        ListenerCase{"ReadsEachState", "/song/5000", false, {State::Arriving, State::Complete}},
        ListenerCase{"ReadsTheFailure", "/missing", false, {State::Failed}},
        ListenerCase{"CancelsAtTheFirstNews", "/song/5000", true, {State::Arriving}}),
    test::NamedCase());

// A cancel ends the download at once, without another word, and wakes a waiting reader.
TEST_F(AudioDownloads, ACancelEndsItWithoutNews) {
    NewsBoard board;
    // Held by pointer so that the test chooses when it is destroyed, while the board and the flag
    // still exist.
    auto download = std::make_unique<net::AudioDownload>(one_->url("/falls-silent"), limits(),
                                                         board.listener());
    std::atomic<bool> interrupted{false};
    // Makes sure the transfer is under way before it is cancelled.
    ASSERT_GT(download->waitForBytes(0, interrupted), 0u);
    const int before = board.news();
    // The server sends 1000 bytes and then stalls, so a reader at offset 1000 finds nothing more.
    // The cancel may come before or during its wait, and 0 is expected either way.
    std::thread reader([&] { EXPECT_EQ(download->waitForBytes(1000, interrupted), 0u); });
    download->cancel();
    reader.join();
    EXPECT_EQ(board.news(), before);
    // Dropped at once, whatever its thread is doing.
    download.reset();
}

}  // namespace
