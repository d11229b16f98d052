#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "model/CSong.hpp"
#include "ui/toolkit/Menu.hpp"
#include "ui/toolkit/MenuItem.hpp"

namespace lumo {

// What played before (最近播放): the last songs heard before the one that plays, newest
// first, each once, as entries of the menu's submenu, checked while liked. Kept for the run.
class RecentSongs {
  public:
    static constexpr std::size_t kMaxSongs = 10;

    // The submenu the entries go into; absent, only the list is kept.
    void setMenu(tk::Menu* menu) { menu_ = menu; }
    // A new song plays (null: none): the one before it, if any, is heard.
    void songChanged(const SongPtr& song);
    // The entries again, as the songs' likes are now.
    void show();
    // The song of the entry with that tag; null for none.
    SongPtr songAt(int tag) const;
    const std::vector<SongPtr>& songs() const { return songs_; }

  private:
    tk::Menu* menu_ = nullptr;  // owned by the main menu
    SongPtr playing_;
    std::vector<SongPtr> songs_;                        // newest first, at most kMaxSongs
    std::vector<std::shared_ptr<tk::MenuItem>> items_;  // in the menu, in order
};

}  // namespace lumo
