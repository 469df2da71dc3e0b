/*
 * Hands the command line and app::start to the engine's simulator.
 */
#include "app/core/Start.h"
#include "engine/core/Runtime.h"

int main(int argc, char** argv) {
  return engine::runSimulator(argc, argv, {.name = "Pailpop", .id = "pailpop"}, app::start);
}
