// The --version text: the program, the application image it installs (so
// that a user can tell two builds apart by it) and the licence.
#pragma once

#include <string>

#include "app/console/json_records.h"
#include "app/image/resources.h"

// `module` is where the image is looked for (the program's own resources).
std::string VersionText(const kyva_module *module);
// The same as one JSON record ({"type":"version",...}).
std::string VersionJson(const kyva_module *module, JsonRecords *records);
