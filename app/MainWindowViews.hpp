#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/XRChannleSelector.hpp"
#include "ui/XRProgressBar.hpp"
#include "ui/toolkit/Button.hpp"
#include "ui/toolkit/Geometry.hpp"
#include "ui/toolkit/Image.hpp"
#include "ui/toolkit/ImageView.hpp"
#include "ui/toolkit/TextField.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo {

// Texts that more than one view shows. The play/pause entry and the cover name what a click
// does next; the like entry and button what choosing them does.
inline constexpr const char* kWhilePlayingText = "暂停";
inline constexpr const char* kWhilePausedText = "播放";
inline constexpr const char* kUnrateText = "取消喜欢";

// The main window's views that the controller keeps current; the window's content view
// holds them too. The next and ban buttons are held by the content view alone. All are null
// until the window is laid out.
struct MainWindowViews {
    tk::ImageViewPtr playButtonView;
    XRChannleSelectorPtr channleSelector;
    tk::ButtonPtr rateSongButton;
    tk::TextFieldPtr songArtist;
    tk::TextFieldPtr songTitle;
    tk::TextFieldPtr songCurrentPlayTime;
    tk::TextFieldPtr songTotleTime;
    XRProgressBarPtr progressBar;
};

// The main window's frame on a screen of that frame: centred horizontally, its centre 50
// points above the screen's middle, the origin truncated toward zero. No screen counts as
// a screen of zero size.
tk::Rect MainWindowFrame(const std::optional<tk::Rect>& screenFrame);

// The toolkit's main screen's frame; absent without one.
std::optional<tk::Rect> toolkitMainScreenFrame();

// Makes the ten views of the main window and adds them to its content view, in the order in
// which each later one lies over the earlier ones, after giving the window its frame on the
// screen and the application's name. Without a window the views are made all the same.
MainWindowViews layOutMainWindow(tk::Window* window, const std::optional<tk::Rect>& screenFrame,
                                 tk::ImagePtr rateButtonImage);

// The named image at that size.
tk::ImagePtr namedImageOfSize(const char* name, tk::Size size);

// What a click on the view does, for its tooltip and for screen readers.
void nameView(tk::View& view, const std::string& title);

// The title of the action of that name, as the action table gives it.
std::string actionTitle(std::string_view name);

}  // namespace lumo
