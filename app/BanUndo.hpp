#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/Scheduler.hpp"
#include "model/CSong.hpp"
#include "ui/UndoBand.hpp"
#include "ui/toolkit/MenuItem.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo {

// A ban, told in the band over the cover with 撤销 for a while: the player holds the ban's
// report meanwhile, and a click on the band, its button or the menu's 撤销 (Ctrl+Z) takes
// it back. When the while is over the band goes and the ban is reported.
class BanUndo {
  public:
    // `report` sends the held ban on; `takeBack` takes it back.
    BanUndo(std::function<void()> report, std::function<void()> takeBack)
        : report_(std::move(report)), takeBack_(std::move(takeBack)) {}
    ~BanUndo();
    BanUndo(const BanUndo&) = delete;
    BanUndo& operator=(const BanUndo&) = delete;

    // Where it is told: the band, laid over the window's other views, and the menu's entry,
    // which is enabled only meanwhile. Either may be absent.
    void layOut(tk::Window* window, tk::MenuItem* menuEntry);
    const UndoBandPtr& band() const { return band_; }
    // The player holds the ban of this song now; a ban held before has been reported by it.
    void banned(const SongPtr& song, const std::shared_ptr<Scheduler>& timers);
    // Takes the held ban back; false when none can be any more.
    bool undo();
    bool isHolding() const { return timer_ != 0; }
    // What the band said last, for screen readers.
    static std::string bannedText(const SongPtr& song);

  private:
    void end();

    std::function<void()> report_;
    std::function<void()> takeBack_;
    UndoBandPtr band_;
    tk::MenuItem* menuEntry_ = nullptr;  // owned by the menu
    std::shared_ptr<Scheduler> timers_;
    TimerId timer_ = 0;  // runs while a ban can be taken back
};

}  // namespace lumo
