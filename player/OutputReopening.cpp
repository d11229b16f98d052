/*
 * Repeats an attempt to reopen the output until one succeeds or stop is called. begin times the
 * first attempt, attempt runs it on its own thread, and takeNews collects the result and times the
 * next after a failure. The retries go on only if the owner calls takeNews after news, and on
 * another thread than the one news runs on, since takeNews joins that thread.
 */
#include "player/OutputReopening.hpp"

#include <gst/gst.h>

#include "foundation/Timings.hpp"
#include "player/AudioOutput.hpp"

namespace lumo {

namespace {

// The longest a state change of the playbin is waited for on the attempt's thread.
constexpr GstClockTime kStateChangeLimit = 5 * GST_SECOND;

// A state change still going on at the limit comes back as GST_STATE_CHANGE_ASYNC, which counts as
// a failure here.
bool settle(GstElement* playbin) {
    return gst_element_get_state(playbin, nullptr, nullptr, kStateChangeLimit) ==
           GST_STATE_CHANGE_SUCCESS;
}

}  // namespace

OutputReopening::OutputReopening(std::shared_ptr<Scheduler> scheduler, std::function<void()> news,
                                 std::function<void()> takeDown)
    : scheduler_(std::move(scheduler)),
      news_(std::move(news)),
      takeDown_(std::move(takeDown)),
      backoff_(timing::kFirstOutputRetry, timing::kLongestOutputRetry) {}

void OutputReopening::begin(GstElement* playbin, std::int64_t position, bool needsSoundServer) {
    // Joins an attempt under way before the fields its thread reads without a lock are
    // overwritten.
    stop();
    playbin_ = playbin;
    position_ = position;
    needsSoundServer_ = needsSoundServer;
    lost_ = true;
    backoff_.reset();
    timer_ = scheduler_->startTimer(backoff_.next(), false, [this] {
        timer_ = 0;
        attempt();
    });
}

void OutputReopening::attempt() {
    // A std::thread that has finished stays joinable until joined, and assigning over a joinable
    // one terminates the program.
    join();
    reopened_ = false;
    attempting_ = std::thread([this] {
        bool open = !needsSoundServer_ || AudioOutput::soundServerAnswers(timing::kOutputProbe);
        if (open) {
            // From nothing, so that the output connects anew; the item's audio is in memory.
            takeDown_();
            open = gst_element_set_state(playbin_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
                   settle(playbin_);
            // A flushing seek makes the paused pipeline preroll again, so it is waited for a
            // second time.
            if (open && position_ > 0)
                open = gst_element_seek_simple(
                           playbin_, GST_FORMAT_TIME,
                           static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                           position_) &&
                       settle(playbin_);
            if (!open)
                takeDown_();
        }
        reopened_ = open;
        if (news_)
            news_();
    });
}

bool OutputReopening::takeNews() {
    if (!lost_ || timer_ != 0)
        return false;
    join();
    if (reopened_) {
        lost_ = false;
        return true;
    }
    timer_ = scheduler_->startTimer(backoff_.next(), false, [this] {
        timer_ = 0;
        attempt();
    });
    return false;
}

void OutputReopening::stop() {
    scheduler_->cancel(timer_);
    join();
    lost_ = false;
}

void OutputReopening::join() {
    if (attempting_.joinable())
        attempting_.join();
}

}  // namespace lumo
