// Entry point: parses the command line, runs the command and turns its result into the exit status.
#include <cstdio>

int main() {
    std::puts("quillbrook");
    return 0;
}
