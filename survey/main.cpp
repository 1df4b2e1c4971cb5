/*
 * Passes the arguments to the survey entry point and returns its exit status.
 */
#include "vellmar/survey/run.hpp"

int main(int argc, char** argv) {
  return vellmar::survey::tarnwick_main(argc, argv);
}
