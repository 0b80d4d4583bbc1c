// The program: its whole start-up lives in the app library, so that the journeys start the same.
#include "app/PelmoraApp.h"

int main(int argc, char** argv) {
    return app::RunProgram(argc, argv);
}
