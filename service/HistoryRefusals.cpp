/*
 * Counts refusals per history entry in a linearly searched list, which grows in refused and
 * shrinks there at the limit or in keepOnly.
 */
#include "service/HistoryRefusals.hpp"

#include <algorithm>

namespace lumo {

std::vector<PlayHistoryItemPtr> HistoryRefusals::refused(
    const std::vector<PlayHistoryItemPtr>& carried) {
    std::vector<PlayHistoryItemPtr> givenUp;
    for (const PlayHistoryItemPtr& entry : carried) {
        auto it = std::ranges::find(counts_, entry, &std::pair<PlayHistoryItemPtr, int>::first);
        if (it == counts_.end())
            it = counts_.insert(counts_.end(), {entry, 0});
        // With a limit of 3, counts 1 and 2 stay; the third refusal returns the entry and erases
        // its count, so another would start from 1.
        if (++it->second >= kMostRefusals) {
            givenUp.push_back(entry);
            counts_.erase(it);
        }
    }
    return givenUp;
}

void HistoryRefusals::keepOnly(const std::vector<PlayHistoryItemPtr>& held) {
    std::erase_if(counts_, [&](const auto& counted) {
        return std::ranges::find(held, counted.first) == held.end();
    });
}

int HistoryRefusals::count(const PlayHistoryItemPtr& entry) const {
    const auto it = std::ranges::find(counts_, entry, &std::pair<PlayHistoryItemPtr, int>::first);
    // An entry without a record reads as 0 and is not added.
    return it == counts_.end() ? 0 : it->second;
}

}  // namespace lumo
