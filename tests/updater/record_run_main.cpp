// Stands in for the installer and for the terminal the updater starts: writes its arguments,
// one a line, and whether the proxy password variable reached it, to its own path with ".args"
// appended, and ends with a code that is not 0 (the updater must not care).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 2;
    self[n] = '\0';
    std::string path(self);
    const std::string part = path + ".args.part";
    FILE* out = std::fopen(part.c_str(), "w");
    if (!out)
        return 2;
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    std::fprintf(out, "password=%s\n", std::getenv("NUVOLIFT_PROXY_PASSWORD") ? "present" : "absent");
    if (std::fclose(out) != 0)
        return 2;
    // Appears whole or not at all: tests wait for it.
    if (std::rename(part.c_str(), (path + ".args").c_str()) != 0)
        return 2;
    return 3;
}
