#pragma once
// Which form an archive gives files with a resource fork or Finder
// information of their own: MacBinary (one entry per file, the default) or
// the macOS form (the data fork under the file's name and an AppleDouble
// entry in "__MACOSX"). Both front ends offer the choice; it holds for the
// whole run of the program and is kept nowhere.
#include <optional>
#include <string>

#include "engine/ZipArchive.h"

// The form the add commands use; MacBinary until changed.
ZipArchive::ForkForm AddForm();
void SetAddForm(ZipArchive::ForkForm form);

// "macbinary" and "macosx", as the command line spells them; none for any
// other name.
std::optional<ZipArchive::ForkForm> MacFormFromName(const std::string& name);
std::string MacFormName(ZipArchive::ForkForm form);
