// unitctl memory: what the program holds, for long runs that must not grow.
#pragma once

#include <string>
#include <vector>

namespace sim {

// "heap N\nresident N\ntextures N bytes N\n": bytes the allocator has handed out and not had back
// (the sanitizer's own count in a sanitizer build, where its quarantine and shadow make the
// resident size say little), the resident set in bytes, and the program's GL textures with their
// storage (which the software renderer keeps on the heap).
int RunMemoryCommand(const std::vector<std::string>& args, std::string* reply);

} // namespace sim
