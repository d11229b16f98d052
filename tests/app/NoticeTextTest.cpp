// What a notice of a song says, as a real notification server (dunst, on a private session
// bus) is sent it: the title and the artist as text whatever markup they hold, each cut to
// a screenful of whole characters, on one line, with nothing that turns the rest around.

#include "app/NoticeText.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>
#include <QVariantMap>

#include "app/DesktopNotifications.hpp"
#include "app/SongNotifier.hpp"
#include "tests/support/DunstView.hpp"
#include "tests/support/RunUntil.hpp"
#include "tests/support/ScriptedScheduler.hpp"
#include "tests/support/SessionEnvironment.hpp"

namespace lumo {
namespace {

test::SessionEnvironment* const session = test::SessionEnvironment::add({.notifications = true});

std::string times(std::size_t n, std::string_view piece) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += piece;
    return out;
}

const std::string kEllipsis = "\u2026";

struct TextCase {
    const char* name;
    std::string title;
    std::string artist;
    std::string summary;  // as the server is sent it
    std::string body;
};

const TextCase kTexts[] = {
    {"markup stands for itself",
     R"(<b>Loud</b><a href="http://x.test/">here</a><img src="file:///etc/passwd"/>)",
     "Simon & Garfunkel",
     "&lt;b&gt;Loud&lt;/b&gt;&lt;a href=&quot;http://x.test/&quot;&gt;here&lt;/a&gt;"
     "&lt;img src=&quot;file:///etc/passwd&quot;/&gt;",
     "Simon &amp; Garfunkel"},
    {"a megabyte is cut to a screenful", times(1 << 18, "晚风"), times(1 << 20, "a"),
     times(99, "晚风") + "晚" + kEllipsis, times(199, "a") + kEllipsis},
    {"as long as may be, nothing is cut", times(200, "é"), times(200, "<"), times(200, "é"),
     times(200, "&lt;")},
    {"a cut before markup", times(198, "x") + "&<b>", "ok", times(198, "x") + "&amp;" + kEllipsis,
     "ok"},
    {"right to left, with its marks", "\u05e9\u05dc\u05d5\u05dd \u200f(live)",
     "\u0641\u0631\u0642\u0629\u200e", "\u05e9\u05dc\u05d5\u05dd \u200f(live)",
     "\u0641\u0631\u0642\u0629\u200e"},
    {"an override ends with the text that holds it", "\u202eevil\u202c tune",
     "\u2067band\u2069 \u202bname", "evil tune", "band name"},
    {"one line", "one\ntwo\r\nthree\u2028four", "tab\there\x07", "one two  three four", "tabhere"},
};

// The notifier sends the notice, the desktop's notifications carry it to the server.
TEST(NoticeTexts, ReachTheServerAsTextOfAScreenful) {
    DesktopNotifications notifications;
    test::DunstView dunst{session->session()};
    auto clock = std::make_shared<ScriptedScheduler>();
    SongNotifier notifier(
        [&](const SongNotice& notice) {
            notifications.show(notice.title, notice.artist, QImage());
        },
        clock);
    notifier.setSwitchedOn(true);
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.name);
        auto song = std::make_shared<CSong>();
        song->setTitle(Value(c.title));
        song->setArtist(Value(c.artist));
        notifier.songChanged(song);
        notifier.coverArrived(song, nullptr);
        ASSERT_TRUE(test::runUntil([&] { return dunst.displayed() == 1; }));
        // Newest first: every notice of the test so far.
        const std::vector<QVariantMap> got = dunst.closeAllAndReadNew();
        ASSERT_EQ(got.size(), static_cast<std::size_t>(&c - kTexts) + 1);
        EXPECT_EQ(got[0].value("summary").toString().toStdString(), c.summary);
        EXPECT_EQ(got[0].value("body").toString().toStdString(), c.body);
    }
}

TEST(NoticeText, CutsWholeCharactersAndLeavesNoBrokenOne) {
    struct Case {
        std::string text;
        std::string made;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {times(201, "𝄞"), times(199, "𝄞") + kEllipsis},
        {"\xff"
         "a\xc3",
         "\ufffd"
         "a\ufffd"},
        {"\xe6\x99", "\ufffd"},
        {"\xc0\xaf", "\ufffd"},
        {"\xed\xa0\x80", "\ufffd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NoticeText::of(c.text), c.made);
    }
}

}  // namespace
}  // namespace lumo
