#pragma once
// The folder the Linux program keeps its settings, key and log in (--folder), and the user it
// acts as there.
#include <optional>
#include <string>

namespace platform {

// The folder as an absolute path with a trailing "/", or nullopt (with the reason in *error)
// when it is not an existing folder.
std::optional<std::string> ResolveDataFolder(const std::string& folder, std::string* error);

// When the program runs as root and the folder belongs to another user, becomes that user (its
// own groups, then its uid, for good) so that whatever is written there, the key included,
// belongs to the user the service runs as. *switchedTo names the user, empty when nothing was
// to do. False (with the reason in *error) when the switch was needed but failed.
bool ActAsFolderOwner(const std::string& folder, std::string* switchedTo, std::string* error);

}  // namespace platform
