#pragma once
// File helpers shared by the unit tests: fresh folders, sized and sparse files,
// handles held open, listings.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "winui/handles.h"

namespace unitfs {
// "<current directory>\<prefix>-<suite>-<test>\", new and empty.
std::string FreshFolder(const std::string& prefix);
void MakeDirectory(const std::string& path);
winui::unique_hfile OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition);
void WriteBytes(const std::string& path, const std::string& bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL);
// A file of `size` bytes that is one hole.
void MakeSized(const std::string& path, std::int64_t size);
// Reads while others hold the file open for writing.
std::string ReadBytes(const std::string& path);
// The names matching the pattern, sorted.
std::vector<std::string> Names(const std::string& pattern);
bool IsFile(const std::string& path);
// -1 when there is no such file.
std::int64_t FileSize(const std::string& path);
// The path and everything under it, read-only entries included; true when nothing is left.
bool RemoveTree(const std::string& path);
}  // namespace unitfs
