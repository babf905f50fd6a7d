#include <cstdio>

int main() {
    std::puts("Marrowgate is built. Its browser window is not there yet.");
    return 0;
}
