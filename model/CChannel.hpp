#pragma once

#include <memory>
#include <vector>

#include "model/Value.hpp"

namespace lumo {

// One radio channel of the service's channel list.
class CChannel {
  public:
    MaybeValue name() const { return name_.get(); }
    void setName(MaybeValue v) { name_.set(std::move(v)); }
    MaybeValue seq_id() const { return seq_id_.get(); }
    void setSeq_id(MaybeValue v) { seq_id_.set(std::move(v)); }
    MaybeValue addr_en() const { return addr_en_.get(); }
    void setAddr_en(MaybeValue v) { addr_en_.set(std::move(v)); }
    MaybeValue channel_id() const { return channel_id_.get(); }
    void setChannel_id(MaybeValue v) { channel_id_.set(std::move(v)); }
    MaybeValue name_en() const { return name_en_.get(); }
    void setName_en(MaybeValue v) { name_en_.set(std::move(v)); }

  private:
    AtomicField<MaybeValue> name_;
    AtomicField<MaybeValue> seq_id_;
    AtomicField<MaybeValue> addr_en_;
    AtomicField<MaybeValue> channel_id_;
    AtomicField<MaybeValue> name_en_;
};

using ChannelPtr = std::shared_ptr<CChannel>;
// The channel list is shared, never copied: the player, the controller and the channel
// selector hold the very same list. Absent is a null pointer.
using ChannelList = std::vector<ChannelPtr>;
using ChannelListPtr = std::shared_ptr<ChannelList>;

}  // namespace lumo
