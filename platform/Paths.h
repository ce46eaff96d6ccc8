#pragma once
// The host program's folder and path helpers ("/" separated).
#include <string>

namespace plat {

// The full path of the running executable (/proc/self/exe); empty if unknown.
std::string ExecutablePath();

// The host program's folder with a trailing "/": the environment variable
// VENQ_HOME when set and not empty, else the folder of the running executable.
std::string HostProgramFolder();

// The folder, with a trailing "/", of the executable or shared library
// whose code or data lies at the address; empty if unknown.
std::string FolderOfObjectAt(const void* address);

// folder + "/" + name with exactly one separator between; an empty folder
// gives the name alone, an empty name the folder alone.
std::string JoinPath(const std::string& folder, const std::string& name);

// Lexical normalisation: removes "." parts, folds "name/.." and repeated
// separators. Touches no file system. An empty path stays empty.
std::string NormalizePath(const std::string& path);

// Whether a regular file (or a link to one) exists at the path.
bool FileExists(const std::string& path);

// Whether a folder exists at the path.
bool DirectoryExists(const std::string& path);

}  // namespace plat
