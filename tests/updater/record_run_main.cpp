// Stands in for the installer and for the terminal the updater starts: writes its arguments,
// one a line, whether the proxy password variable reached it, and the folder it was started
// from and its mode, to "<its own path>.args", or to "$RECORD_RUN_DIR/<its file name>.args" when that
// variable is set (the installer's private folder is gone once it has run). Ends with the code
// in RECORD_RUN_EXIT (0 when unset), or by SIGKILL when that says "kill".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 2;
    self[n] = '\0';
    const std::string path(self);
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = path.substr(0, slash);
    const char* recordDir = std::getenv("RECORD_RUN_DIR");
    const std::string record = recordDir ? std::string(recordDir) + "/" + path.substr(slash + 1) : path;
    const std::string part = record + ".args.part";
    FILE* out = std::fopen(part.c_str(), "w");
    if (!out)
        return 2;
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    std::fprintf(out, "password=%s\n", std::getenv("NUVOLIFT_PROXY_PASSWORD") ? "present" : "absent");
    struct stat st {};
    std::fprintf(out, "folder=%s\n", folder.c_str());
    if (stat(folder.c_str(), &st) == 0)
        std::fprintf(out, "folder-mode=%03o\n", unsigned(st.st_mode & 0777));
    if (std::fclose(out) != 0)
        return 2;
    // Appears whole or not at all: tests wait for it.
    if (std::rename(part.c_str(), (record + ".args").c_str()) != 0)
        return 2;
    const char* exitWith = std::getenv("RECORD_RUN_EXIT");
    if (exitWith && std::strcmp(exitWith, "kill") == 0)
        raise(SIGKILL);
    return exitWith ? std::atoi(exitWith) : 0;
}
