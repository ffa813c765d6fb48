// The native command carries the module's code: its entry points are linked in.
#include "cli/ModuleLoader.h"

ModuleLoader::~ModuleLoader() = default;

bool ModuleLoader::open(std::string&) {
    entryPoints_.init = VirtualdubFilterModuleInit2;
    entryPoints_.deinit = VirtualdubFilterModuleDeinit;
    entryPoints_.handle = nullptr;
    return true;
}
