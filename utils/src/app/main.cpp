// The program: both editions are this file, the right-to-left one built with PAVRA_RTL_EDITION.

#include "PavraApp.h"
#include "PavraUi.h"

namespace {
CPavraApp theApp;
}  // namespace

int main(int argc, char** argv) {
#ifdef PAVRA_RTL_EDITION
    g_bRTLEdition = 1;
#endif
    return theApp.Main(argc, argv);
}
