/*
 * Makes a uniquely named directory with mkdtemp and removes it recursively; an empty path marks
 * failure and leaves nothing to remove.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kyva-test-XXXXXX";
    if (mkdtemp(&pattern[0]))
        path_ = pattern;
}

TempDir::~TempDir() {
    if (path_.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
