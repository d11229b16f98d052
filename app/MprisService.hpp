#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "app/AppIdentity.hpp"

namespace lumo {

// What the desktop's media controls (media keys, panel applets, playerctl) may ask for.
// Each request is the program's to carry out when it can: it reads the radio's state then.
struct MprisControls {
    std::function<void()> playPause;
    std::function<void()> next;
    std::function<void()> raise;
    std::function<void()> quit;
    std::function<void(double volume)> setVolume;  // 0 to 1
    std::function<void()> play;
    std::function<void()> pause;  // also the desktop's stop: a radio cannot go back
};

// What the desktop is shown of the song that plays.
struct MprisTrack {
    std::string title;
    std::string artist;
    std::string album;
    std::string artUrl;
    int64_t lengthSeconds = 0;
};

// Offers the radio to the desktop as an MPRIS 2 media player on the session bus, under
// "org.mpris.MediaPlayer2.lumo" (the program's name). The controller tells it what plays; it turns
// the desktop's requests into the controller's own actions.
class MprisService : public QObject {
    Q_OBJECT

  public:
    // The name the first copy of the program takes, and where its interfaces stand.
    static inline const QString kBusName =
        QStringLiteral("org.mpris.MediaPlayer2.") + QLatin1String(identity::kName);
    static inline const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

    explicit MprisService(MprisControls controls, QObject* parent = nullptr);
    ~MprisService() override;

    // Registers on the given bus (the session bus when none is given). False when there is
    // no bus or the name is taken by another program; the radio works on without it.
    bool registerOn(const QDBusConnection& connection = QDBusConnection::sessionBus());
    QString busName() const { return busName_; }

    // No song: the desktop is told that nothing plays.
    void setTrack(const MprisTrack* track);
    // The song's length as measured after it started: the same track, told anew.
    void setLengthSeconds(int64_t seconds);
    void setPlaying(bool playing);
    void setPositionSeconds(int64_t seconds);
    // The radio's volume, 0 to 1, as the desktop is shown it.
    void setVolume(double volume);
    double volume() const { return volume_; }

    // The state as the bus sees it.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong positionMicroseconds() const { return positionSeconds_ * 1000000; }
    bool hasTrack() const { return hasTrack_; }

    const MprisControls& controls() const { return controls_; }

  private:
    void emitPlayerPropertiesChanged(const QVariantMap& changed);

    MprisControls controls_;
    QDBusConnection connection_;
    QString busName_;
    bool registered_ = false;
    bool hasTrack_ = false;
    bool playing_ = false;
    MprisTrack track_;
    int64_t positionSeconds_ = 0;
    double volume_ = 1.0;
    uint64_t trackNumber_ = 0;  // makes each song's track id new
};

// org.mpris.MediaPlayer2
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

  public:
    explicit MprisRootAdaptor(MprisService* service);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QLatin1String(identity::kName); }
    QString desktopEntry() const { return QLatin1String(identity::kDesktopId); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

  public Q_SLOTS:
    void Raise();
    void Quit();

  private:
    MprisService* service_;
};

// org.mpris.MediaPlayer2.Player. A radio has no way back and no seeking: those requests
// are accepted and do nothing, as the interface asks of players that cannot.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

  public:
    explicit MprisPlayerAdaptor(MprisService* service);

    QString playbackStatus() const { return service_->playbackStatus(); }
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const { return service_->metadata(); }
    double volume() const { return service_->volume(); }
    // A desktop's request; what the radio then plays at comes back through setVolume.
    void setVolume(double volume);
    qlonglong position() const { return service_->positionMicroseconds(); }
    bool canGoNext() const { return service_->hasTrack(); }
    bool canGoPrevious() const { return false; }
    bool canPlay() const { return service_->hasTrack(); }
    bool canPause() const { return service_->hasTrack(); }
    bool canSeek() const { return false; }
    bool canControl() const { return true; }

  public Q_SLOTS:
    void Next();
    void Previous() {}
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

  Q_SIGNALS:
    void Seeked(qlonglong position);

  private:
    MprisService* service_;
};

}  // namespace lumo
