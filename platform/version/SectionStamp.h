// Rewriting the bytes of one named section of a built executable in place (an ELF section, or a
// PE section's raw data), for records the program reads back from its own file or its loaded
// image: a copy of a build can be given other contents there without being built again. The
// section keeps its size; what the bytes mean is the caller's.
#pragma once

#include <functional>
#include <string>

// Reads the section `name` of the file at path (UTF-8), lets `edit` change its bytes (their
// number stays; false from `edit`, with a reason, leaves the file alone) and writes them back.
// False with a reason when the file has no such section or cannot be written; a build without
// an executable-file reader for its own system says so.
bool StampSection(const std::string& path, const char* name,
                  const std::function<bool(std::string& bytes, std::string* why)>& edit,
                  std::string* why);
