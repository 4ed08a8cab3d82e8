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
#include "app/gui_front_end.h"
#include "app/text/text_output.h"

namespace {

struct GuiModule {
    decltype(&kyva_gui_display_available) displayAvailable = nullptr;
    decltype(&kyva_gui_run_dialog) runDialog = nullptr;
};

// The module's entries once it is loaded. It stays loaded for the rest of
// the process (GTK cannot be unloaded), so this is the process's own.
GuiModule loadedModule;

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
bool LoadModule(GuiModule *module, std::string *error) {
    const std::string dir = ExecutableDir();
    const std::string candidates[] = {
        dir + "/gui/" + KYVA_GUI_MODULE_NAME,
        dir + "/../" KYVA_GUI_MODULE_INSTALL_DIR "/" + KYVA_GUI_MODULE_NAME,
    };
    *error = std::string(KYVA_GUI_MODULE_NAME) +
             " not found; the window comes with the package kyvaprog-gtk";
    for (const std::string &path : candidates) {
        if (dir.empty() || access(path.c_str(), F_OK) != 0)
            continue;
        void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *reason = dlerror();
            *error = reason ? reason : path + ": cannot be loaded";
            continue;
        }
        module->displayAvailable = reinterpret_cast<decltype(module->displayAvailable)>(
            dlsym(handle, KYVA_GUI_DISPLAY_AVAILABLE_SYMBOL));
        module->runDialog = reinterpret_cast<decltype(module->runDialog)>(
            dlsym(handle, KYVA_GUI_RUN_DIALOG_SYMBOL));
        if (module->displayAvailable && module->runDialog)
            return true;
        *error = path + ": not the window front end";
        *module = GuiModule();
        dlclose(handle);
    }
    return false;
}

} // namespace

bool GuiDisplayAvailable(int *argc, char ***argv) {
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
        return false;
    if (!loadedModule.displayAvailable) {
        std::string error;
        if (!LoadModule(&loadedModule, &error)) {
            fprintf(stderr, "kyvaprog: no window (%s); using the terminal\n",
                    TerminalSafe(error).c_str());
            return false;
        }
    }
    return loadedModule.displayAvailable(argc, argv);
}

int RunGuiDialog(CKYVAprogDlg &dlg) {
    if (!loadedModule.runDialog)
        return IDCANCEL;
    return loadedModule.runDialog(&dlg);
}
