/*
 * Pushes one playing flag to the cover, the menu entry and the desktop's controls, skipping
 * widgets that are null.
 */
#include "app/PlayStateView.hpp"

namespace lumo {

void PlayStateView::showCoverName(bool playing) const {
    if (views_.channleSelector)
        nameView(*views_.channleSelector, playing ? kWhilePlayingText : kWhilePausedText);
}

void PlayStateView::show(bool playing, bool withMenuTitle) const {
    // The pause image hides while playing, so the flag passes through uninverted.
    if (views_.playButtonView)
        views_.playButtonView->setHidden(playing);
    if (withMenuTitle && outlets_.MenuPalyPause)
        outlets_.MenuPalyPause->setTitle(playing ? kWhilePlayingText : kWhilePausedText);
    showCoverName(playing);
    desktop_.tellPlaying(playing);
}

}  // namespace lumo
