// A program that is only the elevated child, for the tests of runElevated.
#include <string>
#include <vector>

#include "tunnel/install.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tunnel::RunElevated(args);
}
