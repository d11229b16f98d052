/*
 * Keeps what the service sent about a song as separate optional values, each behind a lock of its
 * own. A setter moves its argument into the field and a getter hands back a copy, so a reader on
 * another thread meets no half-written value. No lock spans the record: two getters called in a
 * row may see the state before and after a write. The locks also make the record impossible to
 * copy, so it is passed around as a SongPtr, and a change made through one pointer shows to every
 * holder.
 */
#pragma once

#include <memory>

#include "model/Value.hpp"

namespace lumo {

// One song of a channel's playlist. Only `like` changes after the record is filled.
class CSong {
  public:
    MaybeValue album() const { return album_.get(); }
    void setAlbum(MaybeValue v) { album_.set(std::move(v)); }
    MaybeValue picture() const { return picture_.get(); }
    void setPicture(MaybeValue v) { picture_.set(std::move(v)); }
    MaybeValue ssid() const { return ssid_.get(); }
    void setSsid(MaybeValue v) { ssid_.set(std::move(v)); }
    MaybeValue artist() const { return artist_.get(); }
    void setArtist(MaybeValue v) { artist_.set(std::move(v)); }
    MaybeValue url() const { return url_.get(); }
    void setUrl(MaybeValue v) { url_.set(std::move(v)); }
    MaybeValue company() const { return company_.get(); }
    void setCompany(MaybeValue v) { company_.set(std::move(v)); }
    MaybeValue title() const { return title_.get(); }
    void setTitle(MaybeValue v) { title_.set(std::move(v)); }
    MaybeValue rating_avg() const { return rating_avg_.get(); }
    void setRating_avg(MaybeValue v) { rating_avg_.set(std::move(v)); }
    // May be a number or its text; lengthSeconds() reads 215 and "215" alike and gives nothing for
    // a negative one.
    MaybeValue length() const { return length_.get(); }
    void setLength(MaybeValue v) { length_.set(std::move(v)); }
    MaybeValue subtype() const { return subtype_.get(); }
    void setSubtype(MaybeValue v) { subtype_.set(std::move(v)); }
    MaybeValue public_time() const { return public_time_.get(); }
    void setPublic_time(MaybeValue v) { public_time_.set(std::move(v)); }
    MaybeValue sid() const { return sid_.get(); }
    void setSid(MaybeValue v) { sid_.set(std::move(v)); }
    MaybeValue aid() const { return aid_.get(); }
    void setAid(MaybeValue v) { aid_.set(std::move(v)); }
    MaybeValue kbps() const { return kbps_.get(); }
    void setKbps(MaybeValue v) { kbps_.set(std::move(v)); }
    MaybeValue albumtitle() const { return albumtitle_.get(); }
    void setAlbumtitle(MaybeValue v) { albumtitle_.set(std::move(v)); }
    // Compare through isLiked() rather than directly, since 1 and "1" both mean liked but are
    // different JSON values.
    MaybeValue like() const { return like_.get(); }
    void setLike(MaybeValue v) { like_.set(std::move(v)); }

  private:
    // A field starts out absent and stays so until its setter is called, which differs from
    // holding a JSON null.
    AtomicField<MaybeValue> album_;
    AtomicField<MaybeValue> picture_;
    AtomicField<MaybeValue> ssid_;
    AtomicField<MaybeValue> artist_;
    AtomicField<MaybeValue> url_;
    AtomicField<MaybeValue> company_;
    AtomicField<MaybeValue> title_;
    AtomicField<MaybeValue> rating_avg_;
    AtomicField<MaybeValue> length_;
    AtomicField<MaybeValue> subtype_;
    AtomicField<MaybeValue> public_time_;
    AtomicField<MaybeValue> sid_;
    AtomicField<MaybeValue> aid_;
    AtomicField<MaybeValue> kbps_;
    AtomicField<MaybeValue> albumtitle_;
    AtomicField<MaybeValue> like_;
};

using SongPtr = std::shared_ptr<CSong>;

}  // namespace lumo
