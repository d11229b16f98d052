// A private PulseAudio, killed under a playing song and started again on the same socket: the
// song is not passed over, the output is opened again, and the rest of the song is heard
// through the server's null sink from where it stopped.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ToneMp3.hpp"
#include "player/AudioOutput.hpp"
#include "player/GstMediaPlayer.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/GLibScheduler.hpp"
#include "tests/support/LoopbackServer.hpp"
#include "tests/support/RunUntil.hpp"

namespace {

using namespace lumo;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kRate = 44100;
constexpr int kToneSamples = 6 * kRate;  // a 6 s song
constexpr seconds kLimit{30};

double secondsOf(MediaTime t) {
    return t.isKnown() ? static_cast<double>(t.value) / t.timescale : -1;
}

// Samples of the recording in which the tone sounds.
std::size_t toneSamples(const std::filesystem::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t sounding = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                                 (static_cast<uint8_t>(bytes[i + 1]) << 8));
        sounding += std::abs(int(sample)) > 1000;
    }
    return sounding;
}

class SoundServer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lumo-pulse-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        home = pattern;
        std::filesystem::permissions(home, std::filesystem::perms::owner_all);
        savedRuntime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        // This process's sound clients find the private server where PulseAudio's do.
        setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_RUNTIME_PATH");
        ASSERT_TRUE(server.serveMedia());
        ASSERT_TRUE(test::makeGaplessTone(server.mediaDir / "tone.mp3", kToneSamples, 440.0));
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        recorder.stop(seconds(5));
        killPulse();
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    test::ChildProcess::Environment environment() const {
        return {{"XDG_RUNTIME_DIR", home.c_str()}, {"HOME", home.c_str()}};
    }

    // Started as a daemon, whose starting process ends once the server is ready.
    bool startPulse() {
        test::ChildProcess starting;
        if (!starting.start(
                {"pulseaudio", "--daemonize=yes", "--use-pid-file=yes", "--exit-idle-time=-1", "-n",
                 "--disallow-exit", "--log-target=syslog", "--load=module-null-sink sink_name=rec",
                 "--load=module-native-protocol-unix auth-anonymous=1"},
                test::ChildProcess::Output::Stdout, environment()) ||
            starting.wait(kLimit) != 0)
            return false;
        std::ifstream(home + "/pulse/pid") >> pulsePid;
        return pulsePid > 0 && AudioOutput::soundServerAnswers(milliseconds(1000));
    }
    // As a crash would end it: its pid file stays behind, which a new server would take for
    // one still running where no init reaps the old one.
    void killPulse() {
        if (pulsePid > 0)
            ::kill(std::exchange(pulsePid, 0), SIGKILL);
        std::error_code ignored;
        std::filesystem::remove(home + "/pulse/pid", ignored);
    }

    // What reaches the null sink from now on, written raw (16 bits, mono) into `file`.
    bool record(const std::filesystem::path& file) {
        recorder.stop(seconds(5));
        return recorder.start({"sh", "-c",
                               "exec parec -d rec.monitor --raw --format=s16le --rate=44100 "
                               "--channels=1 --latency-msec=20 > \"$0\" 2> /dev/null",
                               file.string()},
                              test::ChildProcess::Output::Stdout, environment());
    }

    std::string home, savedRuntime;
    test::LoopbackServer server;
    test::ChildProcess recorder;
    pid_t pulsePid = 0;
    std::shared_ptr<GLibScheduler> scheduler = std::make_shared<GLibScheduler>();
};

TEST_F(SoundServer, RestartedUnderAPlayingSongTheSongGoesOnFromWhereItStopped) {
    ASSERT_TRUE(startPulse());
    ASSERT_EQ(AudioOutput::choose("autoaudiosink"), "pulsesink");
    GstMediaPlayer media(scheduler);  // the program's own output choice
    int failures = 0, outputChanges = 0;
    bool ended = false;
    media.setItemFailedHandler([&] { ++failures; });
    media.setOutputChangedHandler([&] { ++outputChanges; });
    media.addPeriodicTimeObserver(MediaTimeMake(1, 10), [&](MediaTime) {
        ended = ended || secondsOf(media.currentTime()) >= secondsOf(media.currentItemDuration());
    });
    ASSERT_TRUE(record(home + "/before.raw"));
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/media/tone.mp3";
    ASSERT_TRUE(media.replaceCurrentItem(url));
    media.play();
    ASSERT_TRUE(test::runUntil([&] { return secondsOf(media.currentTime()) >= 1.5; }, kLimit));

    killPulse();
    ASSERT_TRUE(test::runUntil([&] { return !media.hasOutput(); }, kLimit));
    const double stoppedAt = secondsOf(media.currentTime());
    EXPECT_EQ(failures, 0) << "the song is not passed over";
    EXPECT_TRUE(media.hasCurrentItem());
    // No server: the attempts find none and the song waits.
    ASSERT_TRUE(test::runUntil([&] { return secondsOf(media.currentTime()) >= 0; }, kLimit));

    ASSERT_TRUE(startPulse());
    ASSERT_TRUE(record(home + "/after.raw"));
    ASSERT_TRUE(test::runUntil([&] { return media.hasOutput(); }, kLimit));
    EXPECT_GE(outputChanges, 2);
    const double resumedAt = secondsOf(media.currentTime());
    EXPECT_GE(resumedAt, stoppedAt - 0.25) << "from where it stopped, not from the start";
    ASSERT_TRUE(test::runUntil([&] { return ended; }, kLimit));
    EXPECT_EQ(failures, 0);
    recorder.stop(seconds(5));

    // The rest of the song reached the new server's sink.
    const double rest = double(kToneSamples) / kRate - stoppedAt;
    const double heardAfter = double(toneSamples(home + "/after.raw")) / kRate;
    EXPECT_GE(heardAfter, 0.8 * rest);
    EXPECT_LE(heardAfter, rest + 0.5) << "not from the start again";
    EXPECT_GE(double(toneSamples(home + "/before.raw")) / kRate, 1.0);
}

}  // namespace
