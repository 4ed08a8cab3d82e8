/*
 * Builds the version report as plain text or as one JSON record, both from the same SentImageOf
 * lookup, where size 0 counts as no built-in image. The two image-file helpers only format the
 * size and digest that the caller passes in. The line ends in a newline because VersionText joins
 * it straight to the licence text; the title has none.
 */
#include "app/cli/version_text.h"

#include "app/console/console_frame.h"
#include "app/image/sent_image.h"
#include "kyva_build_config.h"

std::string VersionText(const kyva_module *module, const std::string &imageLine) {
    std::string text = std::string("kyvaprog ") + KYVA_VERSION_TEXT + "\n";
    const SentImage img = SentImageOf(module);
    if (img.size > 0)
        text +=
            "Built-in image: " + GroupedNumber(img.size) + " bytes, SHA-256 " + img.sha256 + "\n";
    else
        text += "Built-in image: none\n";
    return text + imageLine +
           "Copyright (c) 2026 the kyvaprog authors\n"
           "License MIT: <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string ImageFileVersionLine(const std::string &path, size_t size, const std::string &sha256) {
    return "Image file " + path + ": " + GroupedNumber(size) + " bytes, SHA-256 " + sha256 + "\n";
}

std::string ImageFileTitle(const std::string &path, const std::string &sha256) {
    return "Image " + path + ", SHA-256 " + sha256;
}

std::string VersionJson(const kyva_module *module, JsonRecords *records) {
    const SentImage img = SentImageOf(module);
    const bool any = img.size > 0;
    // Without an image the size goes in as -1 and the digest as an empty string.
    return records->Record("version", "",
                           JsonText("version", KYVA_VERSION_TEXT) +
                               JsonCount("image_size", any ? int64_t(img.size) : -1) +
                               JsonText("image_sha256", any ? img.sha256 : "") +
                               JsonText("licence", "MIT"));
}
