#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "model/CPlayHistoryItem.hpp"

namespace lumo {

// How often the service has refused each history entry it was sent. An entry the service
// refuses every time would otherwise go out with every request and keep the radio from a
// playlist: after kMostRefusals refusals it is given up.
class HistoryRefusals {
  public:
    static constexpr int kMostRefusals = 3;

    // The entries a refused request carried: counts them, and answers those refused too
    // often, which it forgets.
    std::vector<PlayHistoryItemPtr> refused(const std::vector<PlayHistoryItemPtr>& carried);
    // Keeps the counts of `held` only: the others have gone out or been dropped.
    void keepOnly(const std::vector<PlayHistoryItemPtr>& held);
    // How often `entry` has been refused.
    int count(const PlayHistoryItemPtr& entry) const;

  private:
    std::vector<std::pair<PlayHistoryItemPtr, int>> counts_;  // only entries the history holds
};

}  // namespace lumo
