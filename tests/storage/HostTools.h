// The host's disk tools (dosfstools, mtools) as the image tests call them.
#pragma once

#include <cstdio>
#include <string>

namespace storagetest {

// What the shell command writes to its standard output.
inline std::string run(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

} // namespace storagetest
