#include "player/StartRequests.hpp"

#include <utility>

#include "foundation/TextForm.hpp"

namespace lumo {

namespace {

// The answers stay in the requests until they are taken; the job's own take only marks the
// transfer as done.
std::shared_ptr<BackgroundJob> sendApart(std::function<void()> transfer) {
    return BackgroundJob::start(std::move(transfer), [] {});
}

}  // namespace

StartRequests::StartRequests(std::shared_ptr<CDoubanFMAPI> client, const std::string& channelId)
    : client_(std::move(client)),
      channels_(std::make_shared<CDoubanFMAPI::PendingRequest>(client_->prepareChannelList())) {
    if (!channelId.empty()) {
        auto named = std::make_shared<CChannel>();
        named->setChannel_id(Value(channelId));
        songs_ = std::make_shared<CDoubanFMAPI::PendingRequest>(client_->prepareSongList(named));
        songsChannelId_ = channelId;
        channelsJob_ = sendApart([api = client_, request = channels_] { api->transfer(*request); });
        songsJob_ = sendApart([api = client_, request = songs_] { api->transfer(*request); });
        return;
    }
    const auto& history = client_->playhistory();
    if (!client_->isLogined() && (!history || history->empty())) {
        songs_ = std::make_shared<CDoubanFMAPI::PendingRequest>(client_->prepareSongList(nullptr));
        followedChannelId_ = std::make_shared<std::string>();
        channelsJob_ = sendApart(
            [api = client_, channels = channels_, songs = songs_, followed = followedChannelId_] {
                api->transfer(*channels);
                *followed = api->transferForFirstChannel(*channels, *songs);
            });
        songsJob_ = channelsJob_;
        return;
    }
    channelsJob_ = sendApart([api = client_, request = channels_] { api->transfer(*request); });
}

StartRequests::~StartRequests() {
    if (channelsJob_)
        channelsJob_->drop();
    if (songsJob_)
        songsJob_->drop();
    // What a playlist request never taken carried goes back for the next request.
    if (songs_ && !songsTaken_)
        client_->giveBack(*songs_);
}

bool StartRequests::answered() const {
    return channelsJob_->isTransferred() && (!songsJob_ || songsJob_->isTransferred());
}

std::optional<std::vector<ChannelPtr>> StartRequests::takeChannels() {
    if (channelsTaken_)
        return std::nullopt;
    channelsTaken_ = true;
    if (!channelsJob_->takeNow())
        return std::nullopt;
    if (followedChannelId_)
        songsChannelId_ = *followedChannelId_;
    return client_->takeChannelList(*channels_);
}

std::shared_ptr<CDoubanFMAPI::PendingRequest> StartRequests::takeSongsFor(
    const ChannelPtr& channel) {
    if (!songs_ || songsTaken_ || !channelsTaken_ || songsChannelId_.empty() || !channel ||
        !channel->channel_id() || textForm(channel->channel_id()) != songsChannelId_)
        return nullptr;
    songsTaken_ = true;
    if (!songsJob_->takeNow()) {
        client_->giveBack(*songs_);
        return nullptr;
    }
    return songs_;
}

}  // namespace lumo
