#pragma once
// Command line of the board simulator.
#include <optional>
#include <string>

#include "board_model.h"

struct SimOptions {
  std::string LinkPath;                 // --link: symlink to the pty's device
  std::string LogPath;                  // --log: one line per answer
  std::optional<Counts> FixedCounts;    // --fixed-counts D1,D2,N
  std::optional<Readings> FixedValues;  // --values T,P,H
  double AltitudeMetres = 0;            // --altitude
  bool Silent = false;                  // --silent
  bool ZFirst = false;                  // --z-first
  int LateMs = 0;                       // --late
  int CutChars = -1;                    // --cut (-1: whole answer)
  bool Garbage = false;                 // --garbage
  bool Pace = true;                     // --pace / --no-pace
  int ExitAfter = -1;                   // --exit-after
  int SilentAfter = -1;                 // --silent-after
  int ResumeAfter = -1;                 // --resume-after
  bool Help = false;
};

// False (with a message in error) when the command line cannot be used.
bool ParseOptions(int argc, char** argv, SimOptions& options, std::string& error);

extern const char kUsageText[];
