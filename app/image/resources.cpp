/*
 * Finds an entry by walking the table in order; the first match wins, and the result points into
 * the module's own table.
 */
#include "app/image/resources.h"

#include <cstring>

const kyva_resource *kyva_find_resource(const kyva_module *module, const char *type, int id) {
    if (!module || !module->resources || !type)
        return nullptr;
    for (int i = 0; i < module->count; i++) {
        const kyva_resource &resource = module->resources[i];
        if (resource.id == id && resource.type && strcmp(resource.type, type) == 0)
            return &resource;
    }
    return nullptr;
}
