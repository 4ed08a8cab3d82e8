/*
 * Finds the application image in a module and pairs its size with a digest of the same bytes.
 */
#include "app/image/sent_image.h"

#include "app/image/sha256.h"

SentImage SentImageOf(const kyva_module *module) {
    SentImage image;
    const kyva_resource *resource =
        kyva_find_resource(module, KYVA_RT_BINARYSEGMENT, IDR_BINARYSEGMENT);
    if (!resource)
        return image;
    image.size = resource->size;
    image.sha256 = Sha256Hex(resource->data, resource->size);
    return image;
}
