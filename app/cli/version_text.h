// The --version text: the program, the application image it installs (so
// that a user can tell two builds apart by it) and the licence.
#pragma once

#include <cstddef>
#include <string>

#include "app/console/json_records.h"
#include "app/image/resources.h"

// `module` is where the image is looked for (the program's own resources);
// `imageLine` (ImageFileVersionLine, or empty) follows the built-in image's.
std::string VersionText(const kyva_module *module, const std::string &imageLine = "");
// The same as one JSON record ({"type":"version",...}).
std::string VersionJson(const kyva_module *module, JsonRecords *records);

// With --image: the line that names the file's bytes beside the built-in
// image's, and the title that stands for the built-in image's version
// (which these bytes need not be).
std::string ImageFileVersionLine(const std::string &path, size_t size, const std::string &sha256);
std::string ImageFileTitle(const std::string &path, const std::string &sha256);
