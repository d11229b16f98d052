#include "service/AnswerDecoding.hpp"

#include <charconv>
#include <cstddef>
#include <iterator>
#include <vector>

namespace lumo {

namespace {

// The reply's bytes as the JSON parser reads them, mended on the way so that one bad value
// does not cost the whole answer: inside a string, bytes that are not UTF-8 become U+FFFD
// (one for each maximal ill-formed part, as Unicode recommends); outside strings, a number
// beyond double's range becomes null, a value of the wrong type that every reader already
// passes over. Everything else goes through untouched, errors included.
class MendedInput {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    MendedInput() = default;  // the end
    MendedInput(const char* begin, const char* end) : next_(begin), end_(end) { fill(); }

    const char& operator*() const { return piece_[index_]; }
    MendedInput& operator++() {
        if (++index_ == piece_.size())
            fill();
        return *this;
    }
    MendedInput operator++(int) {
        MendedInput before = *this;
        ++*this;
        return before;
    }
    // Only ever compared with the end.
    bool operator==(const MendedInput& other) const { return atEnd() == other.atEnd(); }

  private:
    bool atEnd() const { return index_ == piece_.size(); }

    void fill() {
        piece_.clear();
        index_ = 0;
        if (next_ == end_)
            return;
        const char c = *next_;
        if (inString_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                inString_ = false;
            takeCharacter();
        } else if (c == '"') {
            inString_ = true;
            piece_.assign(1, *next_++);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            takeNumber();
        } else {
            piece_.assign(1, *next_++);
        }
    }

    // One UTF-8 character, or U+FFFD in place of the longest start of one that goes wrong.
    void takeCharacter() {
        const auto byte = [this](std::size_t i) {
            return next_ + i < end_ ? static_cast<unsigned char>(next_[i]) : 0u;
        };
        const unsigned lead = byte(0);
        std::size_t length = 0;
        unsigned low = 0x80, high = 0xBF;  // the second byte's range
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        std::size_t good = length == 0 ? 0 : 1;
        while (good > 0 && good < length) {
            const unsigned b = byte(good);
            const bool fits = good == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
            if (!fits)
                break;
            ++good;
        }
        if (length > 0 && good == length) {
            piece_.assign(next_, next_ + length);
            next_ += length;
        } else {
            piece_ = "\xEF\xBF\xBD";
            next_ += std::max<std::size_t>(good, 1);
        }
    }

    void takeNumber() {
        const char* start = next_;
        while (next_ != end_ && isNumberCharacter(*next_))
            ++next_;
        piece_.assign(start, next_);
        if (overflows(piece_))
            piece_ = "null";
    }

    static bool isNumberCharacter(char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    // A well-formed number too large for a double; too small ones the parser reads as 0.
    static bool overflows(const std::string& token) {
        double value = 0;
        const char* first = token.data();
        const char* last = token.data() + token.size();
        const auto [end, error] = std::from_chars(first, last, value);
        if (error != std::errc::result_out_of_range || end != last)
            return false;
        // Out of range either way: the decimal exponent of the first significant digit tells.
        const char* p = first + (*first == '-' ? 1 : 0);
        long magnitude = 0;
        bool seenDigit = false;
        for (; p != last && *p >= '0' && *p <= '9'; ++p) {
            if (seenDigit || *p != '0')
                ++magnitude, seenDigit = true;
        }
        magnitude -= 1;
        if (p != last && *p == '.') {
            for (++p; p != last && *p >= '0' && *p <= '9'; ++p) {
                if (!seenDigit && *p == '0')
                    --magnitude;
                else
                    seenDigit = true;
            }
        }
        long exponent = 0;
        if (p != last && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool negative = p != last && *p == '-';
            if (p != last && (*p == '-' || *p == '+'))
                ++p;
            for (; p != last && *p >= '0' && *p <= '9'; ++p)
                exponent = std::min(exponent * 10 + (*p - '0'), 1'000'000'000L);
            if (negative)
                exponent = -exponent;
        }
        return magnitude + exponent > 0;
    }

    const char* next_ = nullptr;
    const char* end_ = nullptr;
    std::string piece_;  // what the parser reads next, from piece_[index_] on
    std::size_t index_ = 0;
    bool inString_ = false;
    bool escaped_ = false;  // inside a string, right after a backslash
};

// Builds the decoded value as the parser reads it, and stops the parse as soon as lists and
// objects nest deeper than kMaxAnswerDepth: a body of brackets then costs no more memory
// than the few values read so far, and the value is never deep enough for copying or
// printing it, which recurse once per level, to overflow the stack.
class BoundedBuilder {
  public:
    explicit BoundedBuilder(nlohmann::json& root) : root_(root) {}

    bool null() { return add(nullptr) != nullptr; }
    bool boolean(bool value) { return add(value) != nullptr; }
    bool number_integer(nlohmann::json::number_integer_t value) { return add(value) != nullptr; }
    bool number_unsigned(nlohmann::json::number_unsigned_t value) { return add(value) != nullptr; }
    bool number_float(nlohmann::json::number_float_t value, const std::string&) {
        return add(value) != nullptr;
    }
    bool string(nlohmann::json::string_t& value) { return add(std::move(value)) != nullptr; }
    bool binary(nlohmann::json::binary_t& value) { return add(std::move(value)) != nullptr; }
    bool start_object(std::size_t) { return open(nlohmann::json::value_t::object); }
    bool key(nlohmann::json::string_t& key) {
        member_ = &(*open_.back())[std::move(key)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(nlohmann::json::value_t::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
        return false;
    }

  private:
    nlohmann::json* add(nlohmann::json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        nlohmann::json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    bool open(nlohmann::json::value_t type) {
        if (open_.size() >= static_cast<std::size_t>(kMaxAnswerDepth))
            return false;
        open_.push_back(add(nlohmann::json(type)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    nlohmann::json& root_;
    // The lists and objects not yet closed, outermost first. Nothing is added to a
    // container while one of its elements is open, so these pointers stay valid.
    std::vector<nlohmann::json*> open_;
    nlohmann::json* member_ = nullptr;  // the object member whose value comes next
};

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
    nlohmann::json value;
    BoundedBuilder builder(value);
    const bool complete = nlohmann::json::sax_parse(
        MendedInput(body->data(), body->data() + body->size()), MendedInput(), &builder);
    if (!complete || (!value.is_object() && !value.is_array()))
        return std::nullopt;
    return value;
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
