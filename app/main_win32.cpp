// The Windows entry point takes the arguments as the system holds them,
// UTF-16, so that a path in any script reaches the program whole; inside,
// text is UTF-8.
#include <string>
#include <vector>

#include "app/kyvaprog_app.h"
#include "app/text/wide_text.h"

int wmain(int argc, wchar_t **wargv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++)
        args.push_back(Utf8FromWide(wargv[i]));
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    CKYVAprogApp app;
    return app.InitInstance(argc, argv.data());
}
