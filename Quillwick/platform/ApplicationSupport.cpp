#include "Quillwick/platform/ApplicationSupport.h"

#include "helperkit/SystemPaths.h"

namespace qw::ApplicationSupport {

namespace fs = std::filesystem;

fs::path folder() { return SystemPaths::current().applicationSupport() / "Quillwick"; }
fs::path auditFile() { return folder() / "audit.json"; }

}  // namespace qw::ApplicationSupport
