// The password leaves no copy behind: once the login was answered, right or wrong, the
// process's writable memory holds it neither as UTF-8 nor as UTF-16, and the sheet's field
// is empty. The service answers through a transport that keeps nothing of what it was
// sent, and through libcurl over HTTPS from a server in a process of its own.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AppDelegate.hpp"
#include "foundation/Wipe.hpp"
#include "resources/Resources.hpp"
#include "service/CurlTransport.hpp"
#include "tests/support/AddressSanitizer.hpp"
#include "tests/support/LoopbackServer.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"
#include "tests/support/TestAuthority.hpp"

// Memory that C++ code frees while a login is under way is kept as it was, instead of being
// handed out again, so that a copy of the password left in it is still there to be found.
// AddressSanitizer keeps freed memory aside by itself, and keeps its own operators.
namespace quarantine {
std::atomic<bool> on{false};
constexpr std::size_t kCapacity = std::size_t{1} << 16;
void* kept[kCapacity];
std::atomic<std::size_t> count{0};

bool keep(void* block) {
    if (!block || !on.load())
        return false;
    const std::size_t at = count.fetch_add(1);
    if (at >= kCapacity)
        return false;
    kept[at] = block;
    return true;
}

// Gives back what was kept.
void release() {
    on = false;
    const std::size_t kept_ = std::min(count.exchange(0), kCapacity);
    for (std::size_t i = 0; i < kept_; ++i)
        std::free(kept[i]);
}
}  // namespace quarantine

#ifndef LUMO_UNDER_ADDRESS_SANITIZER
void* operator new(std::size_t size) {
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* block) noexcept {
    if (!quarantine::keep(block))
        std::free(block);
}
void operator delete[](void* block) noexcept {
    operator delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    operator delete(block);
}
#endif

namespace lumo {
namespace {

// Every byte of the needles is kept masked, so that the test's own needles are no copies.
constexpr unsigned char kMask = 0x5a;

// "Lumo-Password-0123456789-abcdefghijklmnopqrstuvw" with each byte masked.
std::vector<unsigned char> maskedPassword() {
    static const unsigned char kBytes[] = {
        0x16, 0x2f, 0x37, 0x35, 0x77, 0x0a, 0x3b, 0x29, 0x29, 0x2d, 0x35, 0x28,
        0x3e, 0x77, 0x6a, 0x6b, 0x68, 0x69, 0x6e, 0x6f, 0x6c, 0x6d, 0x62, 0x63,
        0x77, 0x3b, 0x38, 0x39, 0x3e, 0x3f, 0x3c, 0x3d, 0x32, 0x33, 0x30, 0x31,
        0x36, 0x37, 0x34, 0x35, 0x2a, 0x2b, 0x28, 0x29, 0x2e, 0x2f, 0x2c, 0x2d,
    };
    return {std::begin(kBytes), std::end(kBytes)};
}

// What is looked for of a copy: each half on its own, since the allocator may write its own
// bookkeeping over the start of freed memory, and a text that grew leaves its start behind.
std::vector<std::vector<unsigned char>> halves(const std::vector<unsigned char>& bytes) {
    const auto middle = bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2);
    return {{bytes.begin(), middle}, {middle, bytes.end()}};
}

std::string unmasked(const std::vector<unsigned char>& bytes) {
    std::string out;
    for (const unsigned char b : bytes)
        out += static_cast<char>(b ^ kMask);
    return out;
}

// The same characters as UTF-16 in memory (little-endian, as on the machines this runs on).
std::vector<unsigned char> maskedUtf16(const std::vector<unsigned char>& maskedAscii) {
    std::vector<unsigned char> out;
    for (const unsigned char b : maskedAscii) {
        out.push_back(b);
        out.push_back(kMask);
    }
    return out;
}

// How many times the process's writable memory holds the masked needle. The scan allocates
// nothing, so that it reuses no freed memory before it has looked at it: the memory map and
// the memory itself are read through /proc/self into a mapping of its own, which is left out.
int copiesInMemory(const std::vector<unsigned char>& needle) {
    constexpr std::size_t kChunk = std::size_t{1} << 20, kMapsSize = std::size_t{1} << 20;
    auto* buffer = static_cast<unsigned char*>(::mmap(
        nullptr, kChunk + kMapsSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (buffer == MAP_FAILED)
        return -1;
    char* maps = reinterpret_cast<char*>(buffer + kChunk);
    std::size_t mapsLength = 0;
    if (const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC); fd >= 0) {
        ssize_t got = 0;
        while (mapsLength < kMapsSize - 1 &&
               (got = ::read(fd, maps + mapsLength, kMapsSize - 1 - mapsLength)) > 0)
            mapsLength += static_cast<std::size_t>(got);
        ::close(fd);
    }
    maps[mapsLength] = '\0';
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    int found = 0;
    for (char* line = maps; mem >= 0 && *line;) {
        char* next = std::strchr(line, '\n');
        if (next)
            *next++ = '\0';
        else
            next = line + std::strlen(line);
        char* cursor = nullptr;
        const std::uintptr_t start = std::strtoull(line, &cursor, 16);
        const std::uintptr_t end = std::strtoull(cursor + 1, &cursor, 16);
        const bool writable = cursor[0] == ' ' && cursor[1] == 'r' && cursor[2] == 'w';
        line = next;
        // Past a gibibyte it is AddressSanitizer's shadow of the memory, not memory.
        constexpr std::uintptr_t kLargest = std::uintptr_t{1} << 30;
        if (!writable || start == reinterpret_cast<std::uintptr_t>(buffer) ||
            end - start > kLargest)
            continue;
        // Chunks overlap by the needle's length, so that none is missed at a border.
        for (std::uintptr_t at = start; at < end; at += kChunk - needle.size()) {
            const std::size_t want = std::min<std::uintptr_t>(kChunk, end - at);
            const ssize_t got = ::pread(mem, buffer, want, static_cast<off_t>(at));
            if (got < static_cast<ssize_t>(needle.size()))
                break;
            const unsigned char first = needle[0] ^ kMask;
            const unsigned char* last = buffer + got - needle.size();
            for (const unsigned char* p = buffer; p <= last; ++p) {
                p = static_cast<const unsigned char*>(std::memchr(p, first, last - p + 1));
                if (!p)
                    break;
                std::size_t j = 1;
                while (j < needle.size() && (p[j] ^ kMask) == needle[j])
                    ++j;
                found += j == needle.size();
            }
            if (at + want >= end)
                break;
        }
    }
    if (mem >= 0)
        ::close(mem);
    std::memset(buffer, 0, kChunk);
    ::munmap(buffer, kChunk + kMapsSize);
    return found;
}

// The radio service's answers, from what it is sent: a login passes when the form's
// password ends as `accepted` says (the first login ends "-0", the second "-1").
std::string radioAnswer(const std::string& path, const std::string& body) {
    if (path.ends_with("/j/app/radio/channels"))
        return R"({"channels":[{"name":"A","channel_id":1}]})";
    if (path.ends_with("/j/app/login")) {
        if (body.find("password=") == std::string::npos || !body.ends_with("-1"))
            return R"({"r":1,"err":"wrong_password"})";
        return R"({"r":0,"user_id":"7","token":"t","expire":"4102444800","user_name":"u"})";
    }
    return R"({"r":0,"song":[{"sid":"1","title":"One","url":"http://radio.test/1.mp3"},)"
           R"({"sid":"2","title":"Two","url":"http://radio.test/2.mp3"}]})";
}

// The radio service, answering from what it is sent without keeping any of it.
class ForgetfulRadio : public HTTPTransport {
  public:
    std::optional<std::string> post(const std::string& url, const std::string& body,
                                    std::chrono::milliseconds) override {
        return radioAnswer(url, body);
    }
};

// The radio service over HTTPS, served by a child process, whose memory is not this one's.
class RadioProcess {
  public:
    RadioProcess() {
        int toParent[2], fromParent[2];
        if (!authority_.ok || ::pipe2(toParent, O_CLOEXEC) != 0)
            return;
        if (::pipe2(fromParent, O_CLOEXEC) != 0) {
            ::close(toParent[0]);
            ::close(toParent[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(toParent[0]);
            ::close(fromParent[1]);
            quarantine::on = false;
            test::LoopbackServer server(&authority_);
            server.server.Post(".*", [](const httplib::Request& req, httplib::Response& res) {
                res.set_content(radioAnswer(req.path, req.body), "application/json");
            });
            int port = server.start() ? server.port : 0;
            if (::write(toParent[1], &port, sizeof port) != sizeof port)
                ::_exit(1);
            // Serves until the test closes its end.
            char ignored = 0;
            while (::read(fromParent[0], &ignored, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(toParent[1]);
        ::close(fromParent[0]);
        hold_ = fromParent[1];
        if (pid_ < 0) {
            ::close(toParent[0]);
            return;
        }
        pollfd ready{toParent[0], POLLIN, 0};
        if (::poll(&ready, 1, 20000) == 1 &&
            ::read(toParent[0], &port_, sizeof port_) != sizeof port_)
            port_ = 0;
        ::close(toParent[0]);
    }
    ~RadioProcess() {
        if (hold_ >= 0)
            ::close(hold_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    RadioProcess(const RadioProcess&) = delete;
    RadioProcess& operator=(const RadioProcess&) = delete;

    int port() const { return port_; }
    const std::string& authorityFile() const { return authority_.caFile; }

  private:
    test::TestAuthority authority_;
    pid_t pid_ = -1;
    int port_ = 0;
    int hold_ = -1;
};

// Copies of the password in memory, as UTF-8 and as UTF-16, by its halves.
struct Copies {
    int utf8 = 0, utf16 = 0;
};
Copies copiesOf(const std::vector<unsigned char>& password) {
    Copies copies;
    for (const std::vector<unsigned char>& half : halves(password)) {
        copies.utf8 += copiesInMemory(half);
        copies.utf16 += copiesInMemory(maskedUtf16(half));
    }
    return copies;
}

struct Route {
    const char* name;
    bool overHttps;  // else through the transport that keeps nothing
};

class PasswordMemory : public ::testing::TestWithParam<Route> {};

TEST_P(PasswordMemory, NoCopyOfThePasswordOutlivesItsLogin) {
    const std::vector<unsigned char> password = maskedPassword();
    // The needles themselves are found nowhere: the scan sees only real copies.
    ASSERT_EQ(copiesOf(password).utf8, 0);
    ASSERT_EQ(copiesOf(password).utf16, 0);

    initResources();
    std::unique_ptr<RadioProcess> server;
    std::shared_ptr<HTTPTransport> radio;
    std::string base = "http://radio.test";
    if (GetParam().overHttps) {
        server = std::make_unique<RadioProcess>();
        ASSERT_GT(server->port(), 0) << "no HTTPS server";
        net::TransferLimits limits;
        limits.certificateAuthorityFile = server->authorityFile();
        radio = std::make_shared<CurlTransport>(limits);
        base = "https://127.0.0.1:" + std::to_string(server->port());
    } else {
        radio = std::make_shared<ForgetfulRadio>();
    }
    auto window = std::make_shared<tk::Window>(tk::Rect{0, 0, 400, 260});
    AppDelegate controller;
    controller.setWindow(window.get());
    controller.setLoadCover([](const std::string&) { return tk::ImagePtr(); });
    PlayerSetup setup;
    setup.serviceBaseAddress = base;
    setup.transport = radio;
    setup.mediaPlayer = std::make_shared<ScriptedMediaPlayer>();
    setup.scheduler = std::make_shared<ScriptedScheduler>();
    controller.setPlayerSetup(std::move(setup));
    tk::Application::sharedApplication()->setDelegate(&controller);
    controller.applicationDidFinishLaunching();
    ASSERT_TRUE(controller.player());

    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "the login accepted" : "the login refused");
        if (!controller.loginwindow() || !controller.loginwindow()->isVisible())
            controller.MenuLoginAction(nullptr);
        CLumoLoginWindowPtr sheet = controller.loginwindow();
        ASSERT_TRUE(sheet);
        sheet->UserNameTbx()->setStringValue("someone@example.org");
        {
            std::string typed = unmasked(password) + (accepted ? "-1" : "-0");
            sheet->PasswordTbx()->setStringValue(typed);
            wipe(typed);
        }
        EXPECT_EQ(copiesOf(password).utf16, 2) << "the field's own text, as typed";
        quarantine::on = true;
        sheet->YesButton()->performClick();
        EXPECT_EQ(controller.player()->islogined(), accepted);
        EXPECT_TRUE(sheet->PasswordTbx()->stringValue().empty());
        const Copies left = copiesOf(password);
        EXPECT_EQ(left.utf8, 0);
        EXPECT_EQ(left.utf16, 0);
        quarantine::release();
    }
    tk::Application::sharedApplication()->setDelegate(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Routes, PasswordMemory,
                         ::testing::Values(Route{"AKeepingNothingTransport", false},
                                           Route{"LibcurlOverHttps", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo
