// The application's own folder under the user's Application Support folder.
#pragma once

#include <filesystem>

namespace qw::ApplicationSupport {

std::filesystem::path folder();     // ~/Library/Application Support/Quillwick
std::filesystem::path auditFile();  // folder()/audit.json

}  // namespace qw::ApplicationSupport
