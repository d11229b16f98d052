#pragma once

namespace lumo {

// Registers the images compiled into the binary under ":/resources/". Call it once before
// the first image is loaded by name; further calls do nothing.
void initResources();

}  // namespace lumo
