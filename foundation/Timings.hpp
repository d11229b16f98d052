#pragma once

#include <chrono>

// Every time-out and back-off of the program, in one place: how long each wait may last
// before the program gives up on it, and how long it waits before it tries again.
namespace lumo::timing {

using std::chrono::milliseconds;

// ---- The network ---------------------------------------------------------------------------

// A connection that is not made within this is given up.
inline constexpr milliseconds kConnect{5000};
// The longest one request to the radio service may take: a slow service costs time, and a
// silent one never holds the radio longer.
inline constexpr milliseconds kServiceRequest{15000};
// The longest a cover's download may take.
inline constexpr milliseconds kPictureDownload{10000};
// The longest a song's audio may take to arrive whole.
inline constexpr milliseconds kSongDownload{20 * 60 * 1000};
// A stream that brings nothing new for this long, no byte of audio or no move of the
// playhead while it should play, has failed.
inline constexpr milliseconds kStreamStall{15000};
// The longest the measurement of a held song's loudness may take (it decodes the song as
// fast as it can, a few hundred ms for a long one).
inline constexpr milliseconds kLoudnessAnalysis{30000};
// A run's first song, whose loudness is not known as it starts, is measured over its first
// stretch, and its first sound waits for that this long at most (a measurement takes a few
// ms once the stretch is in).
inline constexpr milliseconds kFirstGainStretch{3000};
inline constexpr milliseconds kFirstGainWait{200};
// A playlist older than this is asked for afresh after a pause or a sleep: the service
// signs its songs' addresses for a while only.
inline constexpr milliseconds kPlaylistAge{std::chrono::minutes(30)};
// The longest asking whether a sound server answers on its socket may take.
inline constexpr milliseconds kOutputProbe{1000};
// A sound output that failed under a song is opened again after this, twice as long after
// each further failure, up to the longest.
inline constexpr milliseconds kFirstOutputRetry{500};
inline constexpr milliseconds kLongestOutputRetry{2000};
// How long what the history still holds may take to go out as the program ends.
inline constexpr milliseconds kFarewell{2000};
// The part of the farewell left to requests already under way; what one of them carried and
// did not deliver by then goes out again in the rest.
inline constexpr milliseconds kFarewellForRequestsUnderWay{1000};

// ---- Trying again --------------------------------------------------------------------------

// After a failure the radio waits this long before it asks again, twice as long after each
// further failure, up to the longest; a service that refused waits the longest at once.
inline constexpr milliseconds kFirstRetry{2000};
inline constexpr milliseconds kLongestRetry{60000};

// ---- The session ---------------------------------------------------------------------------

// The longest one timer waits for a login's expiry; a later expiry is waited for in steps,
// which timers of any event loop can hold.
inline constexpr milliseconds kLongestExpiryWait{std::chrono::hours(1)};
// The longest one operation on the desktop's keyring may take, all its calls together: a
// keyring that never answers, or one that asks the user to unlock it, stops nothing longer.
inline constexpr milliseconds kKeyringCall{2000};
// The longest a call on the system bus may take (logind's lock on sleep).
inline constexpr milliseconds kSystemBusCall{5000};
// How long a second start waits for the first one to answer on the session bus.
inline constexpr milliseconds kOtherInstanceAnswer{1000};
// How long a new song's notice waits for its cover before it goes without one.
inline constexpr milliseconds kCoverForNotice{1500};
// A wait for the service that lasts this long is shown in the window.
inline constexpr milliseconds kSlowWait{300};
// How long a ban can be taken back, its report held back meanwhile.
inline constexpr milliseconds kBanUndo{5000};
// The sleep timer's fade before the pause, and its steps.
inline constexpr milliseconds kSleepFade{10000};
inline constexpr milliseconds kSleepFadeStep{250};
// How long a menu opened from the keyboard waits, for the window's activation its opening
// brings to be told, before it rests on its first entry.
inline constexpr milliseconds kMenuSettles{150};

// ---- The end of the program ----------------------------------------------------------------

// How long an ending program waits for the threads of the downloads it gave up: the covers'
// (libcurl looks at the flag about once a second) and, as the media player goes, the songs'.
inline constexpr milliseconds kPictureDownloadsEnd{3000};
inline constexpr milliseconds kSongDownloadsEnd{500};

}  // namespace lumo::timing
