// The window as a screen reader meets it: the lumo program on a virtual X display of a
// desktop session of the test's own, read over AT-SPI from the accessibility bus, its tree
// and the news it sends, while the keyboard alone drives it. What a reader speaks on its own
// is a notification that shows and whatever takes the focus; everything else is read only
// when the user asks.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// GLib names a field "signals", which Qt's headers make a keyword of.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.hpp"
#include "tests/support/DemoServiceProcess.hpp"
#include "tests/support/DesktopSession.hpp"
#include "tests/support/RunUntil.hpp"

namespace {

using namespace std::chrono_literals;
using lumo::test::ChildProcess;
using lumo::test::runUntil;

// The session, made before the reader's side of AT-SPI first looks for its bus.
class ReaderSession : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(session.startBus()) << session.error();
        ASSERT_TRUE(session.startDisplay()) << session.error();
        ASSERT_TRUE(session.startAccessibilityBus()) << session.error();
        setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), 1);
        ASSERT_EQ(atspi_init(), 0);
    }
    lumo::test::DesktopSession session;
};

ReaderSession* const reader =
    static_cast<ReaderSession*>(::testing::AddGlobalTestEnvironment(new ReaderSession));

std::string take(gchar* text) {
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

// One object of the program's tree, held while the test looks at it.
struct Node {
    AtspiAccessible* object = nullptr;

    Node() = default;
    explicit Node(AtspiAccessible* taken) : object(taken) {}
    Node(const Node& other) : object(other.object ? g_object_ref(other.object) : nullptr) {}
    Node& operator=(const Node& other) {
        Node copy(other);
        std::swap(object, copy.object);
        return *this;
    }
    ~Node() {
        if (object)
            g_object_unref(object);
    }
    explicit operator bool() const { return object != nullptr; }

    AtspiRole role() const {
        return object ? atspi_accessible_get_role(object, nullptr) : ATSPI_ROLE_INVALID;
    }
    std::string name() const {
        return object ? take(atspi_accessible_get_name(object, nullptr)) : "";
    }
    bool has(AtspiStateType state) const {
        if (!object)
            return false;
        AtspiStateSet* set = atspi_accessible_get_state_set(object);
        const bool contains = set && atspi_state_set_contains(set, state);
        if (set)
            g_object_unref(set);
        return contains;
    }
    std::vector<Node> children() const {
        std::vector<Node> all;
        const int count = object ? atspi_accessible_get_child_count(object, nullptr) : 0;
        for (int i = 0; i < count; ++i) {
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr))
                all.emplace_back(child);
        }
        return all;
    }
    // The first object under this one, itself included, that `matches`.
    Node find(const std::function<bool(const Node&)>& matches) const {
        if (!object)
            return {};
        if (matches(*this))
            return *this;
        for (const Node& child : children()) {
            if (Node found = child.find(matches))
                return found;
        }
        return {};
    }
    Node find(AtspiRole role, const std::string& name) const {
        return find([&](const Node& n) { return n.role() == role && n.name() == name; });
    }
    Node find(AtspiRole role) const {
        return find([&](const Node& n) { return n.role() == role; });
    }
    std::string description() const {
        return object ? take(atspi_accessible_get_description(object, nullptr)) : "";
    }
    Node parent() const {
        return Node(object ? atspi_accessible_get_parent(object, nullptr) : nullptr);
    }
    // The keys that choose it from anywhere in the window, as a reader looks them up: the
    // third part of its first action's key binding.
    std::string keys() const {
        AtspiAction* action = object ? atspi_accessible_get_action_iface(object) : nullptr;
        if (!action)
            return "";
        const std::string binding = take(atspi_action_get_key_binding(action, 0, nullptr));
        g_object_unref(action);
        if (binding.empty())
            return "";
        const std::size_t second = binding.find(';', binding.find(';') + 1);
        return second == std::string::npos ? "<" + binding + ">" : binding.substr(second + 1);
    }
    bool is(const Node& other) const { return object && other.object && object == other.object; }
};

// What the program said over the bus, as a reader hears it: each event, the role and the
// name of its object when it came.
struct Heard {
    std::string type;
    AtspiRole role;
    std::string name;
    int detail;
    Node source;
    std::string value;  // what a change carries: a new name
};

class Listener {
  public:
    explicit Listener(pid_t program) : program_(program) {
        listener_ = atspi_event_listener_new(
            [](AtspiEvent* event, void* self) { static_cast<Listener*>(self)->hear(event); }, this,
            nullptr);
        for (const char* type :
             {"object:state-changed:showing", "object:state-changed:focused",
              "object:property-change:accessible-name", "object:property-change:accessible-value",
              "object:value-changed", "object:text-changed", "object:text-caret-moved",
              "object:text-selection-changed", "window:activate"})
            atspi_event_listener_register(listener_, type, nullptr);
    }
    ~Listener() {
        atspi_event_listener_deregister(listener_, "object:", nullptr);
        g_object_unref(listener_);
    }

    std::vector<Heard> heard;

    // The texts a reader speaks of itself: each notification as it shows.
    // Each as it was when it showed: the name it took just before, not the one it may have
    // taken since.
    std::vector<std::string> announcements() const {
        std::vector<std::string> said;
        std::string name;
        for (const Heard& h : heard) {
            if (h.role != ATSPI_ROLE_NOTIFICATION)
                continue;
            if (h.type == "object:property-change:accessible-name")
                name = h.value.empty() ? h.name : h.value;
            if (h.type == "object:state-changed:showing" && h.detail == 1)
                said.push_back(name.empty() ? h.name : name);
        }
        return said;
    }

    int timesSaid(const std::string& text) const {
        int times = 0;
        for (const std::string& said : announcements())
            times += said == text;
        return times;
    }
    // Waits until `text` is said.
    bool waitForAnnouncement(const std::string& text, std::chrono::milliseconds limit = 20s) {
        return runUntil([&] { return timesSaid(text) > 0; }, limit);
    }
    // Waits until the focus moves to an object of `role` named `name`.
    bool waitForFocus(AtspiRole role, const std::string& name,
                      std::chrono::milliseconds limit = 20s) {
        return runUntil(
            [&] {
                for (const Heard& h : heard) {
                    if (h.type == "object:state-changed:focused" && h.detail == 1 &&
                        h.role == role && h.name == name)
                        return true;
                }
                return false;
            },
            limit);
    }

    // The object the focus went to last.
    std::string focusedLast() const {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it) {
            if (it->type == "object:state-changed:focused" && it->detail == 1)
                return it->name;
        }
        return "";
    }
    Node focusedObject() const {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it) {
            if (it->type == "object:state-changed:focused" && it->detail == 1)
                return it->source;
        }
        return {};
    }
    bool focusMoved() const {
        for (const Heard& h : heard) {
            if (h.type == "object:state-changed:focused" && h.detail == 1)
                return true;
        }
        return false;
    }

  private:
    void hear(AtspiEvent* event) {
        AtspiAccessible* source = event->source;
        if (source && atspi_accessible_get_process_id(source, nullptr) == guint(program_)) {
            heard.push_back({event->type ? event->type : "",
                             atspi_accessible_get_role(source, nullptr),
                             take(atspi_accessible_get_name(source, nullptr)), event->detail1,
                             Node(g_object_ref(source)),
                             G_VALUE_HOLDS_STRING(&event->any_data)
                                 ? std::string(g_value_get_string(&event->any_data)
                                                   ? g_value_get_string(&event->any_data)
                                                   : "")
                                 : std::string()});
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    pid_t program_;
    AtspiEventListener* listener_ = nullptr;
};

class ScreenReader : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error();
        const std::string address = "http://127.0.0.1:" + std::to_string(service.port());
        lumo::test::DesktopSession::Environment env = reader->session.environment();
        env.emplace_back("DISPLAY", reader->session.display().c_str());
        env.emplace_back("QT_QPA_PLATFORM", "xcb");
        // As when the desktop's screen reader is on.
        env.emplace_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        ASSERT_TRUE(
            lumo.start({LUMO_BINARY, "--service", address}, ChildProcess::Output::Stdout, env));
        listener = std::make_unique<Listener>(lumo.pid());
        ASSERT_TRUE(runUntil([&] { return bool(application = findApplication()); }, 30s))
            << "the program did not come onto the accessibility bus";
        // Read afresh on every question: what the test reads is what a reader reads now.
        atspi_accessible_set_cache_mask(application.object, ATSPI_CACHE_NONE);
        ASSERT_TRUE(runUntil(
            [&] {
                return window().find(ATSPI_ROLE_PUSH_BUTTON, "暂停") &&
                       window().name().find(" — ") != std::string::npos;
            },
            30s))
            << "the radio did not start playing";
        ASSERT_TRUE(xdotool({"search", "--sync", "--onlyvisible", "--pid",
                             std::to_string(lumo.pid()), "--name", ".", "windowfocus", "--sync"}));
    }
    void TearDown() override {
        listener.reset();
        lumo.stop();
    }

    Node findApplication() const {
        Node desktop(atspi_get_desktop(0));
        for (const Node& app : desktop.children()) {
            if (atspi_accessible_get_process_id(app.object, nullptr) == guint(lumo.pid()))
                return app;
        }
        return {};
    }
    // The main window, and the sheet while one is up: the program's frame and dialog.
    Node window() const { return application.find(ATSPI_ROLE_FRAME); }
    Node sheet() const { return application.find(ATSPI_ROLE_DIALOG); }

    // Keys as the user types them, to the window with the keyboard.
    bool xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ChildProcess tool;
        const std::string display = reader->session.display();
        return tool.start(args, ChildProcess::Output::Stdout, {{"DISPLAY", display.c_str()}}) &&
               tool.wait(20s) == 0;
    }
    bool press(const std::string& keys) { return xdotool({"key", "--clearmodifiers", keys}); }

    lumo::test::DemoServiceProcess service;
    ChildProcess lumo;
    std::unique_ptr<Listener> listener;
    Node application;
};

TEST_F(ScreenReader, TheWindowNamesItsSongAndItsControlsByRole) {
    const Node frame = window();
    ASSERT_TRUE(frame);
    const std::string song = frame.name();
    EXPECT_NE(song.find(" — "), std::string::npos) << song;
    const struct {
        AtspiRole role;
        const char* name;
    } controls[] = {
        {ATSPI_ROLE_PUSH_BUTTON, "暂停"},      {ATSPI_ROLE_PUSH_BUTTON, "喜欢"},
        {ATSPI_ROLE_PUSH_BUTTON, "下一首"},    {ATSPI_ROLE_PUSH_BUTTON, "不再播放"},
        {ATSPI_ROLE_PROGRESS_BAR, "播放进度"},
    };
    for (const auto& c : controls) {
        const Node control = frame.find(c.role, c.name);
        EXPECT_TRUE(control) << c.name;
        EXPECT_TRUE(control.has(ATSPI_STATE_SHOWING)) << c.name;
        EXPECT_TRUE(control.has(ATSPI_STATE_SENSITIVE)) << c.name;
    }
    // The title and the artist, as the window's name has them, read as labels (read again
    // should the short song end in between).
    std::string shown;
    EXPECT_TRUE(runUntil([&] {
        shown = frame.name();
        const std::size_t dash = shown.find(" — ");
        return dash != std::string::npos && frame.find(ATSPI_ROLE_LABEL, shown.substr(0, dash)) &&
               frame.find(ATSPI_ROLE_LABEL, shown.substr(dash + std::string(" — ").size()));
    })) << shown;
    EXPECT_TRUE(frame.find(ATSPI_ROLE_NOTIFICATION));
}

TEST_F(ScreenReader, ANewSongAndEachActionAreSaidOnceAndThePositionNever) {
    const std::string first = window().name();
    // The next song, by the keyboard, and then the one after it, that comes by itself when
    // the short song ends: each said once, as the window names it.
    ASSERT_TRUE(press("Right"));
    ASSERT_TRUE(runUntil([&] { return window().name() != first; }));
    const std::string second = window().name();
    ASSERT_TRUE(listener->waitForAnnouncement(second));
    ASSERT_TRUE(runUntil([&] { return window().name() != second; }, 60s))
        << "the song did not end by itself";
    const std::string third = window().name();
    ASSERT_TRUE(listener->waitForAnnouncement(third));

    // What each key did, said once: a later announcement shows that no second one of the
    // earlier came in between. A short song may end meanwhile, and be said.
    auto isSong = [](const std::string& said) { return said.find(" — ") != std::string::npos; };
    auto outcomesSaid = [&] {
        std::vector<std::string> outcomes;
        for (const std::string& said : listener->announcements()) {
            if (!isSong(said))
                outcomes.push_back(said);
        }
        return outcomes;
    };
    const struct {
        const char* key;
        const char* outcome;
    } actions[] = {{"space", "暂停"}, {"space", "播放"}, {"minus", "音量 "}, {"plus", "音量 "}};
    for (const auto& a : actions) {
        const std::size_t before = outcomesSaid().size();
        ASSERT_TRUE(press(a.key));
        ASSERT_TRUE(runUntil([&] { return outcomesSaid().size() > before; }))
            << a.key << " was not told";
        const std::string said = outcomesSaid()[before];
        EXPECT_EQ(said.rfind(a.outcome, 0), 0u) << a.key << ": " << said;
    }
    const std::vector<std::string> outcomes = outcomesSaid();
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_NE(outcomes[2], outcomes[3]);
    const std::string fourthBefore = window().name();
    ASSERT_TRUE(press("Right"));
    ASSERT_TRUE(runUntil([&] { return window().name() != fourthBefore; }));
    ASSERT_TRUE(listener->waitForAnnouncement(window().name()));
    EXPECT_EQ(outcomesSaid(), outcomes) << "an outcome was said again";

    // Every song said once, in the order they came: the ones waited for among them, and none
    // said twice over.
    std::vector<std::string> songsSaid;
    for (const std::string& said : listener->announcements()) {
        if (isSong(said))
            songsSaid.push_back(said);
    }
    EXPECT_EQ(std::adjacent_find(songsSaid.begin(), songsSaid.end()), songsSaid.end());
    auto at = songsSaid.begin();
    for (const std::string& song : {first, second, third, window().name()}) {
        at = std::find(at, songsSaid.end(), song);
        ASSERT_NE(at, songsSaid.end()) << song << " was not said in its turn";
        ++at;
    }

    // The position moved all along, and told nobody: no value changed where a reader hears
    // it, and no name took the time.
    for (const Heard& h : listener->heard) {
        EXPECT_EQ(h.type.find("value"), std::string::npos) << h.type << " " << h.name;
        if (h.type == "object:property-change:accessible-name") {
            EXPECT_EQ(h.name.find(':'), std::string::npos) << h.name;
        }
    }
}

TEST_F(ScreenReader, TheSheetHoldsTheWindowAndGivesTheFocusBackToItsOpener) {
    // To ♡ by Tab; a like asked for while logged out opens the login sheet.
    for (int tabs = 0;
         tabs < 8 && !window().find(ATSPI_ROLE_PUSH_BUTTON, "喜欢").has(ATSPI_STATE_FOCUSED);
         ++tabs) {
        listener->heard.clear();
        ASSERT_TRUE(press("Tab"));
        ASSERT_TRUE(runUntil([&] { return listener->focusMoved(); })) << "Tab moved no focus";
    }
    ASSERT_TRUE(window().find(ATSPI_ROLE_PUSH_BUTTON, "喜欢").has(ATSPI_STATE_FOCUSED));
    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(runUntil([&] { return bool(sheet()); })) << "no sheet";
    const Node dialog = sheet();
    EXPECT_TRUE(dialog.has(ATSPI_STATE_SHOWING));
    // What the login is for, said with the sheet's name as it opens.
    EXPECT_EQ(dialog.description(), "登录后即可喜欢这首歌");
    // The window's own views take nothing while the sheet is up, and say so.
    ASSERT_TRUE(runUntil([&] {
        return !window().find(ATSPI_ROLE_PUSH_BUTTON, "下一首").has(ATSPI_STATE_SENSITIVE);
    }));
    for (const char* name : {"暂停", "喜欢", "下一首", "不再播放"})
        EXPECT_FALSE(window().find(ATSPI_ROLE_PUSH_BUTTON, name).has(ATSPI_STATE_SENSITIVE))
            << name;
    // All of the window's own content; the window itself holds the sheet.
    for (const Node& child : window().children()) {
        if (child.role() == ATSPI_ROLE_FILLER && child.find(ATSPI_ROLE_PUSH_BUTTON, "下一首")) {
            EXPECT_FALSE(child.has(ATSPI_STATE_SENSITIVE)) << "the window's content";
        }
    }
    EXPECT_TRUE(dialog.find(ATSPI_ROLE_PUSH_BUTTON, "登录").has(ATSPI_STATE_SENSITIVE));

    listener->heard.clear();
    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(runUntil([&] { return !sheet(); })) << "the sheet did not close";
    EXPECT_TRUE(listener->waitForFocus(ATSPI_ROLE_PUSH_BUTTON, "喜欢"));
    const Node like = window().find(ATSPI_ROLE_PUSH_BUTTON, "喜欢");
    EXPECT_TRUE(like.has(ATSPI_STATE_FOCUSED));
    EXPECT_TRUE(like.has(ATSPI_STATE_SENSITIVE));
}

TEST_F(ScreenReader, TheMenuOpensOnItsFirstEntryAndReadsEachAsItIs) {
    // Either way the keyboard opens it, it says its first entry at once.
    ASSERT_TRUE(press("shift+F10"));
    ASSERT_TRUE(listener->waitForFocus(ATSPI_ROLE_MENU_ITEM, "暂停")) << "Shift+F10 said nothing";
    listener->heard.clear();
    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(runUntil([&] {
        for (const Heard& h : listener->heard) {
            if (h.role == ATSPI_ROLE_POPUP_MENU && h.type == "object:state-changed:showing" &&
                h.detail == 0)
                return true;
        }
        return false;
    })) << "the menu did not close";
    listener->heard.clear();
    ASSERT_TRUE(press("Menu"));
    ASSERT_TRUE(listener->waitForFocus(ATSPI_ROLE_MENU_ITEM, "暂停")) << "the menu said nothing";
    const Node menu = listener->focusedObject().parent();
    // Nothing the menu's opening brings comes after its first entry, to be said over it.
    ASSERT_TRUE(press("Down"));
    ASSERT_TRUE(listener->waitForFocus(ATSPI_ROLE_MENU_ITEM, "下一首"));
    bool entrySaid = false;
    for (const Heard& h : listener->heard) {
        entrySaid = entrySaid || (h.type == "object:state-changed:focused" && h.name == "暂停" &&
                                  h.role == ATSPI_ROLE_MENU_ITEM);
        if (entrySaid) {
            EXPECT_NE(h.type.rfind("window:", 0), 0u) << h.type << " " << h.name;
        }
    }
    ASSERT_TRUE(menu) << "no menu holds the entry";
    EXPECT_EQ(menu.role(), ATSPI_ROLE_POPUP_MENU);

    // A switch is a check box, which a reader says on or off; an entry that opens a submenu
    // says so as a reader hears it: one that expands, collapsed while its submenu is not up.
    constexpr AtspiRole kEntry = ATSPI_ROLE_MENU_ITEM, kSwitch = ATSPI_ROLE_CHECK_BOX;
    const struct {
        const char* name;
        AtspiRole role;
        const char* keys;
        bool on;
        bool submenu;
    } entries[] = {
        {"暂停", kEntry, "空格", false, false},
        {"下一首", kEntry, "右方向, Ctrl+右方向", false, false},
        {"喜欢", kEntry, "L", false, false},
        {"不再播放", kEntry, "Ctrl+B", false, false},
        {"频道：华语", kEntry, "", false, true},
        {"最近播放", kEntry, "", false, true},
        {"登录…", kEntry, "Ctrl+L", false, false},
        {"记住登录", kSwitch, "", false, false},
        {"歌曲通知", kSwitch, "", false, false},
        {"退出", kEntry, "Ctrl+Q", false, false},
    };
    int index = -1;
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        const Node entry = menu.find(e.role, e.name);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry.parent().is(menu));
        // In the menu's order, as a reader counts the entries.
        const int at = atspi_accessible_get_index_in_parent(entry.object, nullptr);
        EXPECT_GT(at, index);
        index = at;
        EXPECT_EQ(entry.keys(), e.keys);
        EXPECT_EQ(entry.has(ATSPI_STATE_CHECKED), e.on);
        EXPECT_EQ(entry.has(ATSPI_STATE_EXPANDABLE), e.submenu);
        EXPECT_EQ(entry.has(ATSPI_STATE_COLLAPSED), e.submenu);
    }
    // In the 音量 submenu, under its entry: 音量均衡 is on, 静音 is off.
    const Node volume = menu.find([](const Node& n) {
        return n.role() == ATSPI_ROLE_MENU_ITEM && n.name().rfind("音量：", 0) == 0;
    });
    ASSERT_TRUE(volume);
    EXPECT_TRUE(volume.has(ATSPI_STATE_EXPANDABLE));
    const Node submenu = volume.find(ATSPI_ROLE_POPUP_MENU);
    ASSERT_TRUE(submenu);
    EXPECT_TRUE(submenu.parent().is(volume));
    const Node mute = submenu.find(kSwitch, "静音");
    const Node levelled = submenu.find(kSwitch, "音量均衡");
    ASSERT_TRUE(mute && levelled);
    EXPECT_FALSE(mute.has(ATSPI_STATE_CHECKED));
    EXPECT_TRUE(levelled.has(ATSPI_STATE_CHECKED));

    // Into the 音量 submenu and back: the entry that opened it is said again.
    const std::string volumeName = volume.name();
    while (listener->focusedLast() != volumeName) {
        const std::string before = listener->focusedLast();
        ASSERT_TRUE(press("Down"));
        ASSERT_TRUE(runUntil([&] { return listener->focusedLast() != before; }));
    }
    ASSERT_TRUE(press("Right"));
    ASSERT_TRUE(runUntil([&] { return listener->focusedLast() != volumeName; }))
        << "the submenu took no focus";
    ASSERT_TRUE(press("Escape"));
    EXPECT_TRUE(runUntil([&] { return listener->focusedLast() == volumeName; }))
        << "back from the submenu, the focus is said on " << listener->focusedLast();
    ASSERT_TRUE(press("Escape"));
}

TEST_F(ScreenReader, TheLoginSheetIsModalItsFieldsAreSaidAndTheAccountIsReadInTheMenu) {
    ASSERT_TRUE(press("ctrl+l"));
    ASSERT_TRUE(runUntil([&] { return bool(sheet()); })) << "no sheet";
    EXPECT_TRUE(sheet().has(ATSPI_STATE_MODAL));
    EXPECT_FALSE(window().has(ATSPI_STATE_MODAL));
    ASSERT_TRUE(listener->waitForFocus(ATSPI_ROLE_TEXT, "豆瓣账号"));
    ASSERT_TRUE(xdotool({"type", "--delay", "0", "demo@lumo.fm"}));
    listener->heard.clear();
    ASSERT_TRUE(press("Tab"));
    EXPECT_TRUE(listener->waitForFocus(ATSPI_ROLE_PASSWORD_TEXT, "密码"))
        << "the focus went to " << listener->focusedLast();
    // The field tells of its focus before anything of its caret, which a reader would take
    // for a field already focused, and say nothing.
    for (const Heard& h : listener->heard) {
        if (h.role != ATSPI_ROLE_PASSWORD_TEXT)
            continue;
        EXPECT_EQ(h.type, "object:state-changed:focused");
        break;
    }
    ASSERT_TRUE(xdotool({"type", "--delay", "0", "lumo-demo"}));
    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(listener->waitForAnnouncement("登录成功"));
    ASSERT_TRUE(runUntil([&] { return !sheet(); }));

    // The account's line, greyed as it is, is where the keyboard can rest and read it.
    ASSERT_TRUE(press("Menu"));
    ASSERT_TRUE(listener->waitForFocus(ATSPI_ROLE_MENU_ITEM, "暂停"));
    for (int downs = 0; downs < 20 && listener->focusedLast() != "demo@lumo.fm"; ++downs) {
        const std::string before = listener->focusedLast();
        ASSERT_TRUE(press("Down"));
        ASSERT_TRUE(runUntil([&] { return listener->focusedLast() != before; }));
    }
    EXPECT_EQ(listener->focusedLast(), "demo@lumo.fm");
    ASSERT_TRUE(press("Escape"));
}

}  // namespace
