// Natively the module's code is linked into the program that hosts it.
#include "hostkit/ModuleFile.h"

ModuleFile::~ModuleFile() = default;

bool ModuleFile::open(const std::string&, std::string&) {
    entryPoints_.init = VirtualdubFilterModuleInit2;
    entryPoints_.deinit = VirtualdubFilterModuleDeinit;
    entryPoints_.handle = nullptr;
    return true;
}

bool ModuleFile::contains(const void*) const { return false; }
