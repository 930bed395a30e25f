#pragma once
// Standard output and error for a program that may run without a console. The Windows report
// program is a GUI program (no console window flashes from a shortcut), so Windows gives it no
// console of its own; it borrows the one it was started from, if any.
//
// Call ConnectStandardStreams once, first. Streams already redirected (to a file or a pipe) stay
// as they are. Where a text has nowhere to go (Windows, started from a shortcut), it is shown in
// a message box with the title given there, so an error is never silently lost. A notice is no
// failure: it goes to standard error where there is one and is dropped otherwise (the program shows
// it in its own output).
#include <string_view>

namespace platform {

void ConnectStandardStreams(std::string_view boxTitle);
void WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);
void WriteNotice(std::string_view text);

}  // namespace platform
