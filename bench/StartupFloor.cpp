// The floor of a tool's start-up: a C++ program that links only the standard library and
// prints one line, as --version does (bench/startup.sh).
#include <iostream>

int main() {
  std::cout << "startup_floor 1\n";
  return 0;
}
