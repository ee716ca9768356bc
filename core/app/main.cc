/*
 * Hands the command line to run() and returns its exit code.
 */
#include "core/app/run.h"

int main(int argc, char** argv) { return quillon::app::run(argc, argv); }
