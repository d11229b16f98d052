#include "service/AnswerDecoding.hpp"

namespace lumo {

namespace {

MaybeValue member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    return *it;
}

// The elements of answer[key] that are objects; nothing when that is not a list.
std::vector<const nlohmann::json*> objectElements(const Answer& answer, std::string_view key) {
    std::vector<const nlohmann::json*> elements;
    if (!answer || !answer->is_object())
        return elements;
    const auto it = answer->find(key);
    if (it == answer->end() || !it->is_array())
        return elements;
    for (const auto& element : *it) {
        if (element.is_object())
            elements.push_back(&element);
    }
    return elements;
}

}  // namespace

Answer decodeAnswer(const std::optional<std::string>& body) {
    if (!body || body->empty())
        return std::nullopt;
    try {
        // Copying or printing a value recurses once per level, so a few hundred kilobytes of
        // brackets would overflow the stack; no answer of the service comes near this depth.
        bool tooDeep = false;
        const nlohmann::json::parser_callback_t depthGuard =
            [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                if (depth > kMaxAnswerDepth)
                    tooDeep = true;
                return true;
            };
        nlohmann::json value = nlohmann::json::parse(*body, depthGuard, /*allow_exceptions=*/false);
        if (tooDeep || (!value.is_object() && !value.is_array()))
            return std::nullopt;
        return value;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

MaybeValue answerValue(const Answer& answer, std::string_view key) {
    return answer ? member(*answer, key) : std::nullopt;
}

bool passesSuccessTest(const Answer& answer) {
    const MaybeValue r = answerValue(answer, "r");
    return r && r->is_number() && *r == 0;
}

ChannelPtr channelFromObject(const nlohmann::json& object) {
    auto channel = std::make_shared<CChannel>();
    channel->setName(member(object, "name"));
    channel->setSeq_id(member(object, "seq_id"));
    channel->setAddr_en(member(object, "addr_en"));
    channel->setChannel_id(member(object, "channel_id"));
    channel->setName_en(member(object, "name_en"));
    return channel;
}

SongPtr songFromObject(const nlohmann::json& object) {
    auto song = std::make_shared<CSong>();
    song->setAlbum(member(object, "album"));
    song->setPicture(member(object, "picture"));
    song->setSsid(member(object, "ssid"));
    song->setArtist(member(object, "artist"));
    song->setUrl(member(object, "url"));
    song->setCompany(member(object, "company"));
    song->setTitle(member(object, "title"));
    song->setRating_avg(member(object, "rating_avg"));
    song->setLength(member(object, "length"));
    song->setSubtype(member(object, "subtype"));
    song->setPublic_time(member(object, "public_time"));
    song->setSid(member(object, "sid"));
    song->setAid(member(object, "aid"));
    song->setKbps(member(object, "kbps"));
    song->setAlbumtitle(member(object, "albumtitle"));
    song->setLike(member(object, "like"));
    return song;
}

std::vector<ChannelPtr> channelsFromAnswer(const Answer& answer) {
    std::vector<ChannelPtr> channels;
    for (const auto* element : objectElements(answer, "channels"))
        channels.push_back(channelFromObject(*element));
    return channels;
}

std::vector<SongPtr> songsFromAnswer(const Answer& answer) {
    std::vector<SongPtr> songs;
    for (const auto* element : objectElements(answer, "song"))
        songs.push_back(songFromObject(*element));
    return songs;
}

}  // namespace lumo
