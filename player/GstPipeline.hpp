#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "player/GstOutputBin.hpp"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;

namespace lumo {

// Starts GStreamer for the process once, with the decoder ranks the player relies on; a
// second caller waits until the first is done. Every GstPipeline calls it on its own thread.
void initGStreamer();

// One playbin with its output, built on a thread of its own from construction on while the
// program goes on (the first requests to the service, typically): what the first play would
// otherwise do before its stream's request is done there. Waited for when first needed; no
// other thread touches the pipeline until it is built.
class GstPipeline {
  public:
    // `audioSink` is a GStreamer bin description ("autoaudiosink", "fakesink sync=true").
    // `connect` is called on the building thread with the playbin, before anyone uses it.
    GstPipeline(std::string audioSink, std::function<void(GstElement* playbin)> connect);
    GstPipeline(const GstPipeline&) = delete;
    GstPipeline& operator=(const GstPipeline&) = delete;
    ~GstPipeline() { close(); }

    // Waits until the pipeline is built; true only the first time.
    bool waitUntilBuilt();
    // Whether the pipeline is built, without waiting.
    bool isBuilt() const;
    // Null when the pipeline could not be built (no playbin, a bad sink description).
    GstElement* playbin() const { return playbin_; }
    GstBus* bus() const { return bus_; }
    // What stands in front of the output, once the pipeline is built; null when it is not.
    GstOutputBin* output() const { return output_.get(); }
    // The output, inside the bin in front of it once built.
    GstElement* sink() const { return sink_; }
    // Whether the output chosen is the desktop's sound server's.
    bool outputNeedsSoundServer() const { return outputNeedsSoundServer_; }
    // Ends the threads and takes the pipeline down; the first call only.
    void close();

  private:
    void build(const std::string& audioSink, const std::function<void(GstElement*)>& connect);

    // Starts GStreamer and builds the pipeline: reading the plugin registry takes as long as
    // laying out the window, which goes on meanwhile.
    std::thread preparing_;
    // The system's TLS store is left to the HTTP source's session, which loads it as it starts:
    // only a song too long to hold streams through it, and the store, once loaded, stays.
    std::promise<void> builtPromise_;
    std::future<void> built_ = builtPromise_.get_future();
    GstElement* playbin_ = nullptr;
    std::unique_ptr<GstOutputBin> output_;  // held so that it goes to NULL with the pipeline
    GstElement* sink_ = nullptr;            // inside output_, which holds it
    GstBus* bus_ = nullptr;
    bool closed_ = false;
    bool outputNeedsSoundServer_ = false;
};

}  // namespace lumo
