#pragma once
// The folder the Linux program keeps its settings, key and log in (--folder), and the user it
// acts as there.
#include <string>

#include "platform/system_error.h"

namespace platform {

// The folder as an absolute path with a trailing "/", or the reason when it is not an existing
// folder that this user may enter.
Result<std::string> ResolveDataFolder(const std::string& folder);

// When the program runs as root and the folder belongs to another user, becomes that user (its
// own groups, then its uid, for good) so that whatever is written there, the key included,
// belongs to the user the service runs as. *switchedTo names the user, empty when nothing was
// to do. The reason when the switch was needed but failed.
SystemError ActAsFolderOwner(const std::string& folder, std::string* switchedTo);

}  // namespace platform
