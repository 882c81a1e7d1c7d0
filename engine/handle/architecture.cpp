// Architecture ids and their names.
#include <cstring>

#include "engine/zum.h"

namespace {

struct arch_name {
    int id;
    const char *name;
};

// Both lookups scan this table and return the first match, so an id or a name must not appear
// twice.
constexpr arch_name kArchs[] = {
    {ZUM_ARCH_ANY, "any"},         {ZUM_ARCH_I686, "i686"},
    {ZUM_ARCH_X86_64, "x86_64"},   {ZUM_ARCH_MIPS, "mips"},
    {ZUM_ARCH_AARCH64, "aarch64"}, {ZUM_ARCH_ARMV7, "armv7"},
    {ZUM_ARCH_RISCV64, "riscv64"}, {ZUM_ARCH_PPC64LE, "ppc64le"},
    {ZUM_ARCH_S390X, "s390x"},     {ZUM_ARCH_LOONGARCH64, "loongarch64"},
};

} // namespace

extern "C" {

// The comparison is exact: "X86_64" gives ZUM_ARCH_UNKNOWN, and opening a handle with that
// arch_name fails.
int zum_arch_getid(const char *name) {
    if (!name) return ZUM_ARCH_UNKNOWN;
    for (const auto &a : kArchs)
        if (std::strcmp(a.name, name) == 0) return a.id;
    return ZUM_ARCH_UNKNOWN;
}

// The name is a static string, not to be freed.
const char *zum_arch_getname(int id) {
    for (const auto &a : kArchs)
        if (a.id == id) return a.name;
    return nullptr;
}

} // extern "C"
