// The executable's resources as Windows keeps them: the build compiles the
// application image into the resource section (win32/kyvaprog.rc), and the
// table below is filled from it by the resource loader the first time it is
// asked for. The bytes stay where the loader mapped them, never copied.
#include <windows.h>

#include "app/image/resources.h"

const kyva_module *kyva_own_module() {
    static const kyva_module module = [] {
        static kyva_resource image = {KYVA_RT_BINARYSEGMENT, IDR_BINARYSEGMENT, nullptr, 0};
        kyva_module found = {&image, 0};
        // No particular language, as the image was compiled in.
        HRSRC info =
            FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_BINARYSEGMENT), KYVA_RT_BINARYSEGMENT);
        if (!info)
            return found;
        const DWORD size = SizeofResource(nullptr, info);
        HGLOBAL loaded = LoadResource(nullptr, info);
        const void *data = loaded ? LockResource(loaded) : nullptr;
        if (!data && size > 0)
            return found;
        image.data = static_cast<const uint8_t *>(data);
        image.size = uint32_t(size);
        found.count = 1;
        return found;
    }();
    return &module;
}
