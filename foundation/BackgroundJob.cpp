/*
 * Runs a transfer apart from its caller and hands the result over at most once. start() chooses
 * the thread, runTransfer() sets transferDone_ under mutex_, and the first of the posted take,
 * takeNow() or takeWithin() to reach takeOnce() wins; the others find finished_ set. finished_ has
 * no lock, so whatever reads or sets it must stay on one thread.
 */
#include "foundation/BackgroundJob.hpp"

#include <atomic>
#include <chrono>

#include "foundation/BlockingWait.hpp"

namespace lumo {

std::shared_ptr<BackgroundJob> BackgroundJob::start(std::function<void()> transfer,
                                                    std::function<void()> take, Later later) {
    std::shared_ptr<BackgroundJob> job(new BackgroundJob(std::move(transfer), std::move(take)));
    BlockingWaiter* waiter = blockingWaiter();
    if (waiter && onWaiterThread() && !isBlockingStopped()) {
        // Both lambdas hold the job by shared_ptr, so it lives until its take even if the caller
        // lets go of it.
        const bool started = waiter->runInBackground([job, waiter] {
            runAsBackgroundCall([&job] { job->runTransfer(); });
            // The take waits, held by the waiter, for the first moment no wait is under way.
            waiter->deliver([job] { job->takeOnce(); });
        });
        if (started)
            return job;
    }
    job->runTransfer();
    if (later)
        later([job] { job->takeOnce(); });
    else
        job->takeOnce();
    return job;
}

void BackgroundJob::runTransfer() {
    transfer_();
    std::lock_guard lock(mutex_);
    transferDone_ = true;
    transferred_.notify_all();
}

bool BackgroundJob::takeNow() {
    if (finished_)
        return true;
    const bool waited = runBlocking([this] {
        // Read inside the work, because the flag belongs to the thread that runs it. Nothing
        // notifies transferred_ when it turns true, hence the look every 50 ms.
        const std::atomic<bool>* cancelled = blockingCallCancelled();
        std::unique_lock lock(mutex_);
        // The program's end gives the wait up; the transfer sees it too and ends soon.
        while (!transferDone_ && !(cancelled && cancelled->load()))
            transferred_.wait_for(lock, std::chrono::milliseconds(50));
    });
    {
        std::lock_guard lock(mutex_);
        // A wait given up through the flag still makes runBlocking return true, so transferDone_
        // has to be checked as well.
        if (!waited || !transferDone_)
            return false;
    }
    takeOnce();
    return true;
}

bool BackgroundJob::takeWithin(std::chrono::milliseconds limit) {
    if (finished_)
        return true;
    {
        std::unique_lock lock(mutex_);
        if (!transferred_.wait_for(lock, limit, [this] { return transferDone_; }))
            return false;
    }
    takeOnce();
    return true;
}

void BackgroundJob::drop() {
    finished_ = true;
    take_ = nullptr;
}

bool BackgroundJob::isUnderWay() const {
    return !finished_;
}

bool BackgroundJob::isTransferred() const {
    std::lock_guard lock(mutex_);
    return transferDone_;
}

void BackgroundJob::takeOnce() {
    if (finished_)
        return;
    // Set before the call, so that a take that reaches this job again does not run twice.
    finished_ = true;
    std::function<void()> take = std::move(take_);
    take_ = nullptr;
    take();
}

}  // namespace lumo
