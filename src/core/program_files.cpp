#include "core/program_files.h"

namespace {

std::string& Folder() {
  static std::string folder;
  return folder;
}

}  // namespace

const std::string& ProgramFolder() {
  return Folder();
}
void SetProgramFolder(const std::string& folder) {
  Folder() = folder;
}
std::string ProgramFile(std::string_view name) {
  return Folder() + std::string(name);
}
