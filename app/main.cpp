/*
 * Hands the arguments to the application and returns its exit status.
 */
#include "app/kyvaprog_app.h"

int main(int argc, char **argv) {
    CKYVAprogApp app;
    return app.InitInstance(argc, argv);
}
