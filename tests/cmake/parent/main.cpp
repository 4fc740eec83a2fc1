// The program of the parent project: prints the middle value of a linear space of kelda's.
#include <iostream>

#include "LinearSpace.h"

int main() {
  int unusedOnPurpose;  // see CMakeLists.txt
  const LinearSpace space(0, 1, 5);
  std::cout << space.values[2] << "\n";
  return 0;
}
