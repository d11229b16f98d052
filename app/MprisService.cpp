/*
 * Offers the player to the desktop over D-Bus: state set by the program goes out as properties and
 * change signals, and the desktop's commands come back through the controls given at construction.
 * The service keeps the state; two adaptors, its child objects, carry the interfaces. State may be
 * set before or after registerOn(): until that succeeds, changes are stored without being
 * announced. Commands that steer playback need a track, while the volume does not.
 */
#include "app/MprisService.hpp"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "net/WebAddress.hpp"

namespace lumo {

namespace {

// A control left unset is passed over; calling an empty std::function would throw.
void call(const std::function<void()>& fn) {
    if (fn)
        fn();
}

}  // namespace

MprisService::MprisService(MprisControls controls, QObject* parent)
    : QObject(parent), controls_(std::move(controls)), connection_(QStringLiteral("lumo-no-bus")) {
    // ExportAdaptors exports the adaptors found among the object's children, so they have to exist
    // before registerOn(). As children they are deleted with the service.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

MprisService::~MprisService() {
    if (registered_) {
        connection_.unregisterObject(kObjectPath);
        connection_.unregisterService(busName_);
    }
}

// Can succeed once. A try that fails before then leaves neither name nor object behind and may be
// repeated.
bool MprisService::registerOn(const QDBusConnection& connection) {
    if (registered_ || !connection.isConnected())
        return false;
    connection_ = connection;
    // A second copy of the program takes a name of its own, as the interface allows.
    QString name = kBusName;
    if (!connection_.registerService(name)) {
        name = kBusName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!connection_.registerService(name))
            return false;
    }
    if (!connection_.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) {
        // The name goes back, or clients would find a player without its object.
        connection_.unregisterService(name);
        return false;
    }
    busName_ = name;
    registered_ = true;
    return true;
}

void MprisService::setTrack(const MprisTrack* track) {
    hasTrack_ = track != nullptr;
    track_ = track ? *track : MprisTrack{};
    positionSeconds_ = 0;
    // Raised before metadata() reads it, so a track gets a new id even when the same song is set
    // again.
    ++trackNumber_;
    emitPlayerPropertiesChanged({{QStringLiteral("Metadata"), metadata()},
                                 {QStringLiteral("PlaybackStatus"), playbackStatus()},
                                 {QStringLiteral("CanGoNext"), hasTrack_},
                                 {QStringLiteral("CanPlay"), hasTrack_},
                                 {QStringLiteral("CanPause"), hasTrack_}});
}

// Serves a length learned after the track was set. Repeating the same value sends nothing.
void MprisService::setLengthSeconds(int64_t seconds) {
    if (!hasTrack_ || track_.lengthSeconds == seconds)
        return;
    track_.lengthSeconds = seconds;
    emitPlayerPropertiesChanged({{QStringLiteral("Metadata"), metadata()}});
}

void MprisService::setPlaying(bool playing) {
    playing_ = playing;
    emitPlayerPropertiesChanged({{QStringLiteral("PlaybackStatus"), playbackStatus()}});
}

void MprisService::setPositionSeconds(int64_t seconds) {
    // Position changes are not announced; the interface has clients poll it.
    positionSeconds_ = seconds;
}

// Stores and announces the value as given; a volume asked for over the bus goes to the control
// instead and shows here once the program calls this.
void MprisService::setVolume(double volume) {
    volume_ = volume;
    emitPlayerPropertiesChanged({{QStringLiteral("Volume"), volume_}});
}

// playing_ outlives a change of track: without one the status is Stopped, and the next track takes
// up Playing or Paused as last set.
QString MprisService::playbackStatus() const {
    if (!hasTrack_)
        return QStringLiteral("Stopped");
    return playing_ ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

QVariantMap MprisService::metadata() const {
    QVariantMap map;
    if (!hasTrack_) {
        map.insert(
            QStringLiteral("mpris:trackid"),
            QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack")));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(
                   QDBusObjectPath(QStringLiteral("/org/lumo/track/%1").arg(trackNumber_))));
    // The length goes out in microseconds: 215 seconds become 215000000. One of zero or less is
    // left out.
    if (track_.lengthSeconds > 0)
        map.insert(QStringLiteral("mpris:length"),
                   QVariant::fromValue<qlonglong>(track_.lengthSeconds * 1000000));
    map.insert(QStringLiteral("xesam:title"), QString::fromStdString(track_.title));
    map.insert(QStringLiteral("xesam:artist"), QStringList{QString::fromStdString(track_.artist)});
    if (!track_.album.empty())
        map.insert(QStringLiteral("xesam:album"), QString::fromStdString(track_.album));
    // The picture's address comes from the network; the desktop's panels open whatever
    // they are given, local files included.
    if (net::isWebAddress(track_.artUrl))
        map.insert(QStringLiteral("mpris:artUrl"), QString::fromStdString(track_.artUrl));
    return map;
}

void MprisService::emitPlayerPropertiesChanged(const QVariantMap& changed) {
    if (!registered_)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    connection_.send(signal);
}

MprisRootAdaptor::MprisRootAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

void MprisRootAdaptor::Raise() {
    call(service_->controls().raise);
}
void MprisRootAdaptor::Quit() {
    call(service_->controls().quit);
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

void MprisPlayerAdaptor::setVolume(double volume) {
    // A value that is not a number has no place on the scale and is refused: Qt answers a
    // property's set before its setter could say so, and the volume stays as it was.
    // Infinities have an end of the scale.
    if (std::isnan(volume))
        return;
    // Brought onto the scale: 1.5 becomes 1 and -0.2 becomes 0. The service's own volume is not
    // touched here.
    if (service_->controls().setVolume)
        service_->controls().setVolume(std::clamp(volume, 0.0, 1.0));
}

// Without a track the command does nothing, in line with CanGoNext being announced as false.
void MprisPlayerAdaptor::Next() {
    if (service_->hasTrack())
        call(service_->controls().next);
}

void MprisPlayerAdaptor::PlayPause() {
    if (service_->hasTrack())
        call(service_->controls().playPause);
}

void MprisPlayerAdaptor::Pause() {
    if (service_->hasTrack())
        call(service_->controls().pause);
}

// Same as Pause: the track stays, so the status does not become Stopped.
void MprisPlayerAdaptor::Stop() {
    Pause();
}

void MprisPlayerAdaptor::Play() {
    if (service_->hasTrack())
        call(service_->controls().play);
}

}  // namespace lumo
