/*
 * Keeps the history of heard songs and mirrors it in a submenu. A song enters the history when
 * another replaces it, and each change rebuilds the entries. An entry's tag is its index in the
 * list, which songAt turns back into the song.
 */
#include "app/RecentSongs.hpp"

#include <algorithm>
#include <string>

#include "app/AppActions.hpp"
#include "foundation/TextForm.hpp"
#include "model/SongValues.hpp"

namespace lumo {

namespace {

constexpr const char* kBetweenTitleAndArtist = " — ";
// While no song has played before the one playing.
constexpr const char* kNoneYet = "还没有播放过的歌曲";

std::string entryTitle(const SongPtr& song) {
    return textForm(song->title()) + kBetweenTitleAndArtist + textForm(song->artist());
}

}  // namespace

void RecentSongs::songChanged(const SongPtr& song) {
    // The same song reported again leaves the history and the menu as they are.
    if (song == playing_)
        return;
    // With A playing and then B, the list is [A]. When A plays again, B goes in front, giving [B,
    // A], and A is then erased, leaving [B].
    if (const SongPtr heard = std::exchange(playing_, song)) {
        std::erase(songs_, heard);
        songs_.insert(songs_.begin(), heard);
        if (songs_.size() > kMaxSongs)
            songs_.resize(kMaxSongs);
    }
    // The song that plays again is not one that played before.
    if (song)
        std::erase(songs_, song);
    show();
}

void RecentSongs::show() {
    if (!menu_)
        return;
    // The old entries leave the menu while items_ still holds them; clearing first would lose the
    // pointers needed to remove them.
    for (const auto& item : items_)
        menu_->removeItem(item.get());
    items_.clear();
    if (songs_.empty()) {
        auto none = std::make_shared<tk::MenuItem>(kNoneYet, "");
        none->setEnabled(false);
        menu_->addItem(none);
        items_.push_back(std::move(none));
        return;
    }
    for (std::size_t i = 0; i < songs_.size(); ++i) {
        auto item =
            std::make_shared<tk::MenuItem>(entryTitle(songs_[i]), std::string(action::LikeRecent));
        // The tag holds only until the list next changes, so the entries are rebuilt with it.
        item->setTag(static_cast<int>(i));
        item->setCheckable(true);
        item->setState(isLiked(songs_[i]->like()) ? 1 : 0);
        menu_->addItem(item);
        items_.push_back(std::move(item));
    }
}

SongPtr RecentSongs::songAt(int tag) const {
    if (tag < 0 || static_cast<std::size_t>(tag) >= songs_.size())
        return nullptr;
    return songs_[static_cast<std::size_t>(tag)];
}

}  // namespace lumo
