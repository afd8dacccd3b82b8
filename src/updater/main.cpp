/*
 * Entry point of the updater; RunUpdater's result becomes the exit code.
 */
#include "updater/updater_app.h"

int main(int argc, char** argv) {
    return zunvo::updater::RunUpdater(argc, argv);
}
