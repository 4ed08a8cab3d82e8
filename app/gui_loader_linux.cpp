// The program's side of the window front end: it loads kyvaprog-gui.so,
// and with it GTK, only when there is a display to show the
// window on, so that a terminal run maps none of the desktop libraries.

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dialog/dialog_host.h"
#include "app/gui/gui_module_abi.h"
#include "app/gui_front_end.h"
#include "app/gui_module_dialog.h"
#include "app/text/text_output.h"

namespace {

constexpr char kModuleName[] = "kyvaprog-gui.so";

// The module's table once it is loaded (version 0 before). It stays loaded
// for the rest of the process (GTK cannot be unloaded), so this is the
// process's own.
kyva_gui_module loadedModule;

bool IsSet(const char *name) {
    const char *value = getenv(name);
    return value && *value;
}

// The directory of the running executable, without a trailing slash;
// empty when the system does not tell.
std::string ExecutableDir() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    const std::string exe(path, size_t(length));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Opens the module from the build tree (beside the executable) or from
// the installed tree; false with the reason in *error.
bool LoadModule(kyva_gui_module *module, std::string *error) {
    const std::string dir = ExecutableDir();
    const std::string candidates[] = {
        dir + "/gui/" + kModuleName,
        dir + "/../" KYVA_GUI_MODULE_INSTALL_DIR "/" + kModuleName,
    };
    *error =
        std::string(kModuleName) + " not found; the window comes with the package kyvaprog-gtk";
    for (const std::string &path : candidates) {
        if (dir.empty() || access(path.c_str(), F_OK) != 0)
            continue;
        void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *reason = dlerror();
            *error = reason ? reason : path + ": cannot be loaded";
            continue;
        }
        const auto open =
            reinterpret_cast<kyva_gui_module_open_fn>(dlsym(handle, KYVA_GUI_MODULE_OPEN_SYMBOL));
        if (!open) {
            *error = path + ": not the window front end";
        } else {
            const uint32_t version = open(KYVA_GUI_INTERFACE_VERSION, module);
            if (version == KYVA_GUI_INTERFACE_VERSION)
                return true;
            *error = path + ": built for interface version " + std::to_string(version) +
                     ", this program needs " + std::to_string(KYVA_GUI_INTERFACE_VERSION);
        }
        dlclose(handle);
    }
    return false;
}

} // namespace

bool GuiDisplayAvailable(int *argc, char ***argv) {
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
        return false;
    if (!loadedModule.version) {
        std::string error;
        if (!LoadModule(&loadedModule, &error)) {
            fprintf(stderr, "kyvaprog: no window (%s); using the terminal\n",
                    TerminalSafe(error).c_str());
            return false;
        }
    }
    return loadedModule.display_available(argc, argv) != 0;
}

int RunGuiDialog(CKYVAprogDlg &dlg) {
    if (!loadedModule.version)
        return IDCANCEL;
    CGuiModuleDialog dialog(dlg);
    return loadedModule.run_dialog(dialog.Table());
}
