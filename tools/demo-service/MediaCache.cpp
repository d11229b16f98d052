/*
 * Fills a cache folder with each song's MP3 and covers, or reuses one that an earlier run
 * completed. prepareMedia reads the index and checks the files; if anything is missing it draws
 * the covers, lets worker threads render and encode the songs, measures the results and writes the
 * index last. Lengths from the index or from the new files then go into the catalog. Each worker
 * hands its WAV files to a single child process and waits for it. A stop from another thread meets
 * the workers through a flag and a set of process ids under one mutex.
 */
#include "tools/demo-service/MediaCache.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "tools/demo-service/CoverArt.hpp"
#include "tools/demo-service/GaplessInfo.hpp"
#include "tools/demo-service/MusicSynth.hpp"

namespace fs = std::filesystem;

namespace lumo::demo {
namespace {

// Raise this whenever the music, the covers or the catalog change, so that old caches are
// not served.
constexpr int kMediaVersion = 6;

// Set once a stop is asked for while the media is being made; the running encoders are
// ended and no new work starts.
std::atomic<bool> cancelled{false};
// Held across the check of the flag, the fork and the insertion into the set. A stop therefore
// comes either before the check, and no encoder starts, or after the insertion, and the new
// process gets its signal. With the lock split between these steps, an encoder could start unseen
// and run to its end.
std::mutex encodersMutex;
std::set<pid_t> encoders;  // Guarded by encodersMutex.

// Both paths are temporary names here; prepareMedia renames the MP3 once the whole batch has
// succeeded.
struct Encoding {
    std::string wav, mp3;
    int kbps = 128;  // 0: a variable bit rate
};

// Encodes each wav file with one gst-launch-1.0, whose pipeline holds one chain per file, at
// the file's own rate and channels; a fixed argument vector, no shell in between.
bool encodeMp3(const std::vector<Encoding>& files) {
    std::vector<std::string> args = {"gst-launch-1.0", "-q"};
    for (const Encoding& file : files) {
        // gst-launch-1.0 parses its arguments as a pipeline description, so the quotes around each
        // location keep a path with spaces in one piece. Chains follow each other without a "!"
        // between them, which makes them independent branches of one pipeline.
        args.insert(args.end(), {"filesrc", "location=\"" + file.wav + "\"", "!", "wavparse", "!",
                                 "audioconvert", "!", "lamemp3enc"});
        if (file.kbps > 0)
            args.insert(args.end(),
                        {"target=bitrate", "bitrate=" + std::to_string(file.kbps), "cbr=true"});
        else
            args.insert(args.end(), {"target=quality", "quality=4"});
        args.insert(args.end(), {"encoding-engine-quality=fast", "!", "filesink",
                                 "location=\"" + file.mp3 + "\""});
    }
    // The pointers lead into the strings of args, so args must not change from here until the
    // child has called execvp. All of this is built before the fork because the child of a
    // threaded process may not allocate memory: another thread could have held the allocator's
    // lock at that moment.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Close-on-exec keeps this descriptor from leaking into encoders that other workers start
    // meanwhile. The copies dup2 makes in the child don't carry the flag, so they survive execvp.
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    std::unique_lock lock(encodersMutex);
    if (cancelled) {
        if (devnull >= 0) {
            ::close(devnull);
        }
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (devnull >= 0) {
            ::close(devnull);
        }
        return false;
    }
    if (pid == 0) {
        // A signal mask is inherited through fork and execvp. If the calling thread blocks
        // SIGTERM, the encoder would too, and cancelMediaPreparation could not end it, so the
        // child starts with nothing blocked.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (devnull >= 0) {
            ::dup2(devnull, STDIN_FILENO);
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    encoders.insert(pid);
    // Released before the wait, so that other workers can start their encoders and a stop can
    // reach this one while it runs.
    lock.unlock();
    if (devnull >= 0) {
        ::close(devnull);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    lock.lock();
    encoders.erase(pid);
    lock.unlock();
    // An encoder ended by SIGTERM has not exited normally and counts as failed, as does the 127
    // the child returns when execvp finds no program.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads "sid seconds" pairs up to the first one that doesn't parse. A missing file gives an empty
// map, which prepareMedia takes as a cache that was not finished; for a repeated sid the last line
// counts.
std::map<std::string, int> readIndex(const fs::path& file) {
    std::map<std::string, int> lengths;
    std::ifstream in(file);
    std::string sid;
    int seconds = 0;
    while (in >> sid >> seconds) {
        lengths[sid] = seconds;
    }
    return lengths;
}

// Draws two JPEGs per song and stops at the first failure. A process can have just one
// QGuiApplication, so an existing one is used and a temporary one is made only when there is none.
bool makeCovers(const DemoCatalog& catalog, const fs::path& dir) {
    std::string runtimeDir;
    std::unique_ptr<QGuiApplication> app;
    if (!QGuiApplication::instance()) {
        // QGuiApplication refers to argc and argv for as long as it lives, hence the static
        // storage.
        static int argc = 1;
        static char name[] = "lumo-demo-service";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt wants a runtime folder even offscreen; one of our own keeps it from complaining.
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            char pattern[] = "/tmp/lumo-demo-runtime-XXXXXX";
            if (::mkdtemp(pattern)) {
                runtimeDir = pattern;
                qputenv("XDG_RUNTIME_DIR", pattern);
            }
        }
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    bool ok = true;
    for (size_t i = 0; ok && i < catalog.songs.size(); ++i) {
        const DemoSong& song = catalog.songs[i];
        ok = writeCover(song, int(i), 120, 120, (dir / "mpic" / (song.sid + ".jpg")).string()) &&
             writeCover(song, int(i), song.coverWidth, song.coverHeight,
                        (dir / "lpic" / (song.sid + ".jpg")).string());
    }
    // The application goes first, since it may still use the runtime folder that is removed next.
    // The variable is unset as well, so that nothing later is pointed at a folder that is gone.
    app.reset();
    if (!runtimeDir.empty()) {
        std::error_code ignored;
        fs::remove_all(runtimeDir, ignored);
        qunsetenv("XDG_RUNTIME_DIR");
    }
    return ok;
}

// Rewrites the file in place, while it still has its temporary name. withGaplessInfo returns its
// input unchanged when it cannot add the tag and otherwise puts a whole frame in front, so an
// equal size means failure; an unreadable file ends there too, as empty input.
bool rewriteWithGaplessInfo(const std::string& path, int samples) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string tagged = withGaplessInfo(bytes, samples);
    if (tagged.size() == bytes.size())
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << tagged;
    return bool(out.flush());
}

}  // namespace

// The flag goes up under the same lock that guards starting an encoder, and nothing lowers it
// again. Any later prepareMedia that has media to make fails as stopped, while one that finds a
// complete cache still returns its folder.
void cancelMediaPreparation() {
    std::lock_guard lock(encodersMutex);
    cancelled = true;
    for (pid_t pid : encoders) {
        ::kill(pid, SIGTERM);
    }
}

// Walks from frame header to frame header, counting 1152 samples for each, and divides by the last
// rate seen, rounding down: 383 frames at 44100 Hz are 441216 samples, so 10 seconds. An Info
// frame in front counts like the others. A file that is missing or doesn't start with a frame
// gives 0.
int mp3Seconds(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const int kBitrates[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                    112, 128, 160, 192, 224, 256, 320};
    static const int kRates[] = {44100, 48000, 32000};
    size_t pos = 0;
    if (bytes.size() >= 10 && bytes.compare(0, 3, "ID3") == 0) {
        // An ID3v2 size has seven useful bits per byte and leaves out the ten-byte tag header:
        // size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the first frame is at 267.
        pos = 10 + ((size_t(bytes[6] & 0x7f) << 21) | (size_t(bytes[7] & 0x7f) << 14) |
                    (size_t(bytes[8] & 0x7f) << 7) | size_t(bytes[9] & 0x7f));
    }
    long long samples = 0;
    int rate = 44100;
    while (pos + 4 <= bytes.size()) {
        const auto b = [&](size_t k) { return uint8_t(bytes[pos + k]); };
        const bool sync = b(0) == 0xff && (b(1) & 0xfe) == 0xfa;  // MPEG-1, Layer III
        const int bitrate = b(2) >> 4, rateIndex = (b(2) >> 2) & 3;
        if (!sync || bitrate == 0 || bitrate == 15 || rateIndex == 3) {
            break;
        }
        rate = kRates[rateIndex];
        // The frame's length in bytes, rounded down, plus one if its padding bit is set: 128
        // kbit/s at 44100 Hz gives 417 or 418. The index checks above keep the divisor and the
        // step above zero, so the loop moves on each time.
        pos += size_t(144 * kBitrates[bitrate] * 1000 / rate + ((b(2) >> 1) & 1));
        samples += 1152;
    }
    return int(samples / rate);
}

std::string prepareMedia(DemoCatalog& catalog, const std::string& cacheRoot, CatalogMode mode,
                         std::string& error) {
    const fs::path dir =
        fs::path(cacheRoot) / ("v" + std::to_string(kMediaVersion) + "-" + catalogModeName(mode));
    const fs::path index = dir / "index.txt";
    std::map<std::string, int> lengths = readIndex(index);
    // The index is written after all the songs are in place, so an index naming every song marks a
    // finished run; the file checks catch media removed since then.
    bool complete = !lengths.empty();
    for (const DemoSong& song : catalog.songs) {
        complete = complete && lengths.count(song.sid) &&
                   fs::exists(dir / "audio" / (song.sid + ".mp3")) &&
                   fs::exists(dir / "lpic" / (song.sid + ".jpg"));
    }
    if (!complete) {
        std::error_code ec;
        for (const char* sub : {"audio", "mpic", "lpic"}) {
            fs::create_directories(dir / sub, ec);
            if (ec) {
                error = "cannot create " + (dir / sub).string() + ": " + ec.message();
                return {};
            }
        }
        if (!makeCovers(catalog, dir)) {
            error = "cannot write the covers in " + dir.string();
            return {};
        }
        // Songs are rendered in parallel, and each worker encodes its share with one encoder
        // process, since starting one costs more than encoding a short song.
        std::atomic<bool> failed{false};
        // hardware_concurrency may return 0 when the count is unknown; the lower bound then gives
        // two workers.
        const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 2,
                                                  mode == CatalogMode::normal ? 12 : 4);
        std::vector<std::thread> threads;
        for (size_t w = 0; w < workers; ++w) {
            threads.emplace_back([&, w] {
                std::vector<Encoding> files;
                std::vector<std::string> finals;
                // Worker w takes every workers-th song from w on: with 4 workers and 10 songs,
                // worker 1 gets songs 1, 5 and 9. No song is shared, so the workers need no lock
                // on the catalog.
                for (size_t i = w; i < catalog.songs.size() && !cancelled; i += workers) {
                    const DemoSong& song = catalog.songs[i];
                    const std::string base = (dir / "audio" / song.sid).string();
                    // Temporary names carry the process id: two services may fill one cache
                    // at once.
                    const std::string tmp = base + ".tmp" + std::to_string(::getpid());
                    files.push_back({tmp + ".wav", tmp + ".mp3", song.recipe.kbps});
                    finals.push_back(base + ".mp3");
                    if (!writeWav(files.back().wav, renderSong(song.recipe), song.recipe.rate,
                                  song.recipe.channels)) {
                        failed = true;
                    }
                }
                // One worker's failure spares the others encodings whose result would be thrown
                // away. A worker without songs also ends with ok false, which is why the check
                // further down looks at files before it reports a failure.
                bool ok = !failed && !files.empty() && encodeMp3(files);
                // A tone's encoding says how much the encoder added, so that it plays back
                // to the sample.
                for (size_t k = 0, i = w; ok && k < files.size(); ++k, i += workers) {
                    // Here i repeats the stride of the rendering loop, so that files[k] and
                    // catalog.songs[i] are the same song.
                    const SongRecipe& recipe = catalog.songs[i].recipe;
                    if (recipe.toneHz > 0)
                        ok = rewriteWithGaplessInfo(files[k].mp3, recipe.toneSamples);
                }
                std::error_code ignored;
                for (size_t k = 0; k < files.size(); ++k) {
                    // The WAV goes in either case. The MP3 takes its final name by a rename within
                    // the same folder, so a reader of the cache sees a whole file or none.
                    fs::remove(files[k].wav, ignored);
                    if (ok) {
                        fs::rename(files[k].mp3, finals[k], ignored);
                    } else {
                        fs::remove(files[k].mp3, ignored);
                    }
                }
                if (!ok && !files.empty()) {
                    failed = true;
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        // Tested before failed, because ending the encoders makes their workers report a failure
        // too, and the message should name the stop.
        if (cancelled) {
            error = "stopped while making the media";
            return {};
        }
        if (failed) {
            error = "cannot encode the songs (is gst-launch-1.0 with lamemp3enc installed?)";
            return {};
        }
        lengths.clear();
        std::ostringstream out;
        for (const DemoSong& song : catalog.songs) {
            const int seconds = mp3Seconds((dir / "audio" / (song.sid + ".mp3")).string());
            lengths[song.sid] = seconds;
            out << song.sid << ' ' << seconds << '\n';
        }
        // Written under a name of its own and then renamed, so that another process doesn't read
        // half an index.
        const fs::path tmp = dir / ("index.txt.tmp" + std::to_string(::getpid()));
        std::ofstream(tmp) << out.str();
        fs::rename(tmp, index, ec);
    }
    for (DemoSong& song : catalog.songs) {
        song.length = lengths[song.sid];
    }
    return dir.string();
}

}  // namespace lumo::demo
