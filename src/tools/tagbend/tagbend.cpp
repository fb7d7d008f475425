// Placeholder until the tool is written.
#include <cstdio>
int main() {
  std::puts("tagbend: not yet implemented");
  return 1;
}
