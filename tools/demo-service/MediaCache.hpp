#pragma once

#include <string>

#include "tools/demo-service/DemoCatalog.hpp"

namespace lumo::demo {

// Makes every song's audio (audio/<sid>.mp3) and covers (mpic/<sid>.jpg, lpic/<sid>.jpg)
// under a folder of cacheRoot named after the media version and the mode, unless an earlier
// run finished them there, and fills in each song's length. Returns the folder, or an empty
// string with error set.
std::string prepareMedia(DemoCatalog& catalog, const std::string& cacheRoot, CatalogMode mode,
                         std::string& error);

// Safe from any thread: makes a running prepareMedia end soon, without a result, leaving no
// half-made files behind.
void cancelMediaPreparation();

// Whole seconds of audio in an MPEG-1 Layer III file, from its frame headers.
int mp3Seconds(const std::string& path);

}  // namespace lumo::demo
