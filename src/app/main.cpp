#include "app/client_app.h"

int main(int argc, char** argv) {
    return zunvo::app::RunClient(argc, argv);
}
