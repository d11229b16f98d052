#pragma once

#include <string>

#include "tools/demo-service/DemoCatalog.hpp"

namespace lumo::demo {

// Draws the song's cover at width x height and writes it as a JPEG; needs a Qt Gui
// application object to exist. False when the file cannot be written.
bool writeCover(const DemoSong& song, int index, int width, int height, const std::string& path);

}  // namespace lumo::demo
